// An SSH session without a socket, for the engine's unit tests: raw output
// captured, log lines recorded, bytes fed to ssh_gotdata, and packets built
// in the clear (or through OpenSSL) to feed it.
#pragma once
#include "core/connect.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "ssh/ssh.h"
#include "ssh/ssh2packet.h"
#include "ssh/sshhelpers.h"
#include "ssh/sshsession.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace enginetest {

struct EngineTest : ::testing::Test {
    SessionRecord* s = nullptr;
    static inline std::string sent;
    static inline std::vector<std::string> logs;
    // The packets a recording handler was given: type and payload (from the type byte).
    static inline std::vector<std::pair<int, std::string>> handled;
    static inline std::string output; // keyboard output handed to the handler

    static void capture(const uint8_t* data, size_t len) { sent.append(reinterpret_cast<const char*>(data), len); }
    static void recordlog(const char* text) { logs.emplace_back(text); }
    static void recordhandler(const uint8_t* data, int32_t length, int32_t ispkt)
    {
        if (ispkt) {
            uint32_t n = 0;
            const uint8_t* p = ssh2_pkt_payload(&n);
            handled.emplace_back(sshdp->pktin.type, std::string(reinterpret_cast<const char*>(p), n));
        } else {
            output.append(reinterpret_cast<const char*>(data), size_t(length));
        }
    }

    void SetUp() override
    {
        sent.clear();
        logs.clear();
        handled.clear();
        output.clear();
        ASSERT_EQ(makeconn(), 0);
        s = emdp;
        s->kind = kConnSsh;
        ASSERT_EQ(ssh_init(s), 0);
        s->connected = 1;
        ssh_rawsendhook = capture;
        ssh_loghook = recordlog;
    }
    void TearDown() override
    {
        ssh_rawsendhook = nullptr;
        ssh_loghook = nullptr;
        getcontext(s);
        ssh_free();
        releaseconn(s, 0);
    }
    // The packet reader of SSH-2 installed, with packets going to the recorder.
    void packetmode()
    {
        getcontext(s);
        sshdp->version = 2;
        sshdp->reader = s_rdpkt_ssh2;
        sshdp->handler = recordhandler;
    }
    void feed(const std::string& bytes)
    {
        getcontext(s);
        ssh_gotdata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // A packet without cipher or MAC: a padding of `pad` (the right one when -1) and
    // the length field given or computed.
    static std::string plainpacket(const std::string& payload, int pad = -1, int64_t lenfield = -1)
    {
        int p = pad;
        if (p < 0) {
            p = 8 - int((payload.size() + 5) % 8);
            if (p < 4)
                p += 8;
        }
        std::string pkt;
        bw_u32(pkt, lenfield >= 0 ? uint32_t(lenfield) : uint32_t(payload.size() + size_t(p) + 1));
        bw_u8(pkt, uint8_t(p));
        pkt += payload;
        pkt += std::string(size_t(p), '\x55');
        return pkt;
    }
    static std::string str(const std::string& v)
    {
        std::string out;
        bw_string32(out, v);
        return out;
    }
    static bool logged(const std::string& text)
    {
        for (const auto& l : logs)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool aborted() const { return s->ssh && s->ssh->closing; }
};

} // namespace enginetest

// A VT session built by hand for FT3270: a 24 x 80 screen, the bytes it
// sends gathered (and, with a pseudo-terminal, written to it at each flush),
// its download folder a private one, and the person's answers scripted.
#pragma once
#include "config/globalconfig.h"
#include "core/session.h"
#include "platform/files.h"
#include "support/peers.h"
#include "terminal/screen.h"
#include "terminal/vt.h"
#include "transfer/ft3270.h"
#include "transfer/transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace fttest {

inline std::string& sent()
{
    static std::string s;
    return s;
}
inline int& ptyfd()
{
    static int fd = -1;
    return fd;
}
inline std::vector<std::string>& questions()
{
    static std::vector<std::string> q;
    return q;
}
inline int32_t& answer()
{
    static int32_t a = 1;
    return a;
}

inline int32_t sendbyte(uint8_t b)
{
    sent().push_back(char(b));
    return 0;
}

inline int32_t sendflush()
{
    if (ptyfd() < 0)
        return 0;
    size_t done = 0;
    while (done < sent().size()) {
        const ssize_t n = write(ptyfd(), sent().data() + done, sent().size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    sent().clear();
    return 0;
}

inline int32_t ask(const char* question)
{
    questions().emplace_back(question);
    return answer();
}

struct FtSession : ::testing::Test {
    std::unique_ptr<SessionRecord> session;
    testpeers::TempDir folder;

    void SetUp() override
    {
        sent().clear();
        questions().clear();
        answer() = 1;
        ft3270ask = ask;
        globalsettings.ft3270hoststart = 0;
        session = std::make_unique<SessionRecord>();
        SessionRecord* s = session.get();
        emdp = s;
        s->term.screen.screenrows = 24;
        s->term.vtfont = 1;
        s->settings.outputtranslate = 1;
        linelength = 80;
        setcolormask();
        ASSERT_EQ(vt100reset(), 0);
        mode = kModeVt;
        vtmode = kVtGround;
        s->term.input.str = vt100str;
        s->term.input.chr = vt100;
        s->transport.putbyte = sendbyte;
        s->transport.flush = sendflush;
        s->settings.downvref = kMainVolume;
        s->settings.downdirid = folderidforpath(folder.path);
    }
    void TearDown() override
    {
        ft3270done();
        ftrecovermem(); // a TN3270 transfer's buffer, as releasing the session frees it
        globalsettings.ft3270hoststart = 0;
        ascii_free(session.get());
        emdp = nullptr;
        ptyfd() = -1;
    }
    void feed(const std::string& bytes)
    {
        emdp->term.input.str(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

} // namespace fttest

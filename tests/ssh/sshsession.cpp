// The SSH session's entry points: the put-byte and flush slots against the
// channel's state, failures that end a session once, size reports and
// keepalives, and raw output to a peer that stops reading.
#include "engine_fixture.h"

#include "net/socket.h"
#include "telnet/telnet.h"
#include "terminal/vtservices.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

using enginetest::EngineTest;

struct Slots : EngineTest {
    Ssh2Channel* chan = nullptr;
    void withchannel(uint32_t window)
    {
        getcontext(s);
        sshdp->version = 2;
        sshdp->handler = recordhandler;
        chan = new Ssh2Channel{};
        chan->remwindow = window;
        chan->remmaxpkt = 32768;
        sshdp->mainchan = chan;
    }
};

TEST_F(Slots, KeysWaitForTheChannel)
{
    getcontext(s);
    sshdp->version = 2;
    sshdp->handler = recordhandler;
    EXPECT_EQ(ssh_put('a'), -1) << "no channel yet";
    EXPECT_EQ(output, "");
    s->connected = 0;
    withchannel(100);
    EXPECT_EQ(ssh_put('a'), -1) << "not connected";
    EXPECT_EQ(ssh_ex(), -1);
}

TEST_F(Slots, BufferedKeysGoOnAtTheFlushAndWhenFull)
{
    withchannel(100000);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(ssh_put(uint8_t('0' + i)), 0);
    EXPECT_EQ(output, "");
    ssh_ex();
    EXPECT_EQ(output, "0123456789");
    output.clear();
    for (uint32_t i = 0; i < 8191; i++)
        ASSERT_EQ(ssh_put('x'), 0);
    EXPECT_EQ(output.size(), 0u);
    ASSERT_EQ(ssh_put('y'), 0);
    EXPECT_EQ(output.size(), 8192u) << "the 8192nd byte hands the whole buffer over";
    EXPECT_EQ(output.back(), 'y');
}

TEST_F(Slots, AClosedWindowRefusesTheKeyAfterHandingOverTheRest)
{
    withchannel(100);
    ASSERT_EQ(ssh_put('a'), 0);
    ASSERT_EQ(ssh_put('b'), 0);
    chan->remwindow = 0;
    EXPECT_EQ(ssh_put('c'), -1);
    EXPECT_EQ(output, "ab");
}

TEST_F(Slots, ASecondFailureOnlyLogs)
{
    getcontext(s);
    bombout("first %s", "reason");
    bombout("second reason");
    EXPECT_TRUE(logged("Session aborted: first reason"));
    EXPECT_TRUE(logged("Session aborted: second reason"));
    EXPECT_STREQ(s->net.endreason, "first reason");
    EXPECT_EQ(sshdp->state, kSshClosed);
    EXPECT_EQ(sshdp->reader, nullptr);
    // Nothing more is read once the session is closed.
    packetmode();
    sshdp->closing = 1;
    feed(plainpacket("\x06"));
    EXPECT_TRUE(handled.empty());
}

// What other sessions read while a dialog is up lands in the receive buffer
// every session shares: the unread rest of the chunk must not be in it then.
std::string* shared = nullptr;
std::string later; // bytes read for the session while its dialog is up, its busy mark cleared
void overwriteinadialog(const uint8_t* data, int32_t length, int32_t ispkt)
{
    EngineTest::recordhandler(data, length, ispkt);
    if (ispkt && EngineTest::handled.size() == 1) {
        SshDialogScope busy;
        std::fill(shared->begin(), shared->end(), '\xAA');
        if (!later.empty()) {
            emdp->busy = 0; // as a flush of the session's actions does
            ssh_gotdata(reinterpret_cast<const uint8_t*>(later.data()), later.size());
            EXPECT_EQ(EngineTest::handled.size(), 1u) << "nothing is taken before the dialog returns";
        }
    }
}

TEST_F(Slots, TheRestOfAChunkSurvivesADialog)
{
    packetmode();
    sshdp->handler = overwriteinadialog;
    std::string chunk = plainpacket(std::string("\x05") + str("first")) +
        plainpacket(std::string("\x06") + str("second"));
    shared = &chunk;
    later.clear();
    getcontext(s);
    ssh_gotdata(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    ASSERT_EQ(handled.size(), 2u) << (logs.empty() ? "" : logs.back());
    EXPECT_EQ(handled[1].second, std::string("\x06") + str("second"));
    EXPECT_FALSE(aborted());
    EXPECT_EQ(s->busy, 0);

    // Bytes that reach the engine while it is still inside the dialog wait for it, in order.
    handled.clear();
    chunk = plainpacket(std::string("\x05") + str("first")) + plainpacket(std::string("\x06") + str("second"));
    later = plainpacket(std::string("\x07") + str("third"));
    ssh_gotdata(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    ASSERT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled[1].first, 6);
    EXPECT_EQ(handled[2].second, std::string("\x07") + str("third"));
}

TEST_F(Slots, InitReusesTheRecord)
{
    SshSessionRecord* was = s->ssh;
    getcontext(s);
    sshdp->state = kSshRunning;
    ASSERT_EQ(ssh_init(s), 0);
    EXPECT_EQ(s->ssh, was);
    EXPECT_EQ(s->ssh->state, kSshBefore);
    EXPECT_EQ(s->settings.echomode, 2) << "the host echoes";
    EXPECT_EQ(s->settings.sendmode, 1) << "each key goes as typed";
}

// The plain SSH-2 packets in `sent`, as payloads.
std::vector<std::string> sentpayloads()
{
    std::vector<std::string> out;
    ByteReader r = br_make(EngineTest::sent);
    while (br_left(r) >= 5) {
        uint32_t len = br_u32(r);
        uint8_t pad = br_u8(r);
        std::string body = br_string(r, len - 1);
        out.push_back(body.substr(0, body.size() - pad));
    }
    return out;
}

TEST_F(Slots, SizeReportsWaitForTheSessionAndTheKeys)
{
    withchannel(100);
    chan->remoteid = 0x42;
    s->term.screen.screenrows = 30;
    linelength = 100;
    sshdp->state = kSshSettingUp;
    ssh_size();
    EXPECT_EQ(sshdp->size_needed, 1);
    EXPECT_EQ(sent, "");
    sshdp->size_needed = 0;
    sshdp->state = kSshRunning;
    sshdp->kexrunning = 1;
    ssh_size();
    EXPECT_EQ(sshdp->size_needed, 1) << "no channel request while keys are exchanged";
    EXPECT_EQ(sent, "");
    sshdp->kexrunning = 0;
    ssh_size();
    auto p = sentpayloads();
    ASSERT_EQ(p.size(), 1u);
    std::string want = "\x62";
    bw_u32(want, 0x42);
    want += str("window-change");
    want += '\0';
    for (uint32_t v : {100u, 30u, 0u, 0u})
        bw_u32(want, v);
    EXPECT_EQ(p[0], want);
    sent.clear();
    s->settings.sshnopty = 1;
    ssh_size();
    EXPECT_EQ(sent, "");
}

TEST_F(Slots, KeepaliveIsAnEmptyIgnore)
{
    packetmode();
    getcontext(s);
    sshkeepalive();
    auto p = sentpayloads();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], std::string("\x02\0\0\0\0", 5));
}

// The terminal's size report and the keepalive timer know no SSH: they reach
// the engine through the slots ssh_init installs.
TEST_F(Slots, TheTerminalsSizeAndKeepaliveReachTheEngineThroughItsSlots)
{
    EXPECT_EQ(s->transport.resize, &ssh_size);
    EXPECT_EQ(s->transport.keepalive, &sshkeepalive);
    packetmode();
    sendkeepalive();
    auto p = sentpayloads();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], std::string("\x02\0\0\0\0", 5)) << "an SSH ignore, never a telnet command";
    sent.clear();
    withchannel(100);
    chan->remoteid = 0x42;
    sshdp->state = kSshRunning;
    vtwindowresized(0);
    p = sentpayloads();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].substr(0, 5), std::string("\x62\0\0\0\x42", 5)) << "a window-change request on the channel";
    sent.clear();
    sendAttn();
    EXPECT_EQ(sent, "") << "no Break over SSH, never telnet's";
    s->transport.resize = nullptr;
    s->transport.keepalive = nullptr;
    vtwindowresized(0);
    sendkeepalive();
    EXPECT_EQ(sent, "") << "without the slots nothing is sent";
}

TEST_F(Slots, OutputToAPeerThatStopsReadingIsKeptThenRefused)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ssh_rawsendhook = nullptr;
    getcontext(s);
    s->net.socket = sv[0];
    s->net.transportup = 1;
    ASSERT_EQ(ring_make(&s->net.ring), 0);
    std::string block(65536, 'q');
    int32_t result = 0;
    size_t queued = 0;
    for (int i = 0; i < 200 && result >= 0; i++) {
        result = ssh_send(reinterpret_cast<const uint8_t*>(block.data()), int32_t(block.size()));
        if (result > 0)
            queued += size_t(result);
    }
    EXPECT_EQ(result, -1) << "a peer that never reads is not waited for forever";
    EXPECT_GT(queued, size_t(kSshBacklogMax) / 2);
    EXPECT_EQ(s->net.flushpending, 1);

    // Once the peer reads, the flush slot moves everything kept, in order.
    std::string got;
    char buf[65536];
    for (int i = 0; i < 100000 && got.size() < queued; i++) {
        ssh_ex();
        ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, size_t(n));
    }
    EXPECT_EQ(got.size(), queued);
    EXPECT_EQ(got.find_first_not_of('q'), std::string::npos);
    EXPECT_EQ(sshdp->backloglen, 0u);
    s->net.socket = -1;
    s->net.transportup = 0;
    close(sv[0]);
    close(sv[1]);
}

} // namespace

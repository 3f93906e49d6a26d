// The XMODEM sender against receivers played on a clock of their own, which
// runs only while the sender waits: how it meets a receiver whose asking
// falls into step with its own waits.
#include "transfer/transfer.h"
#include "transfer/xymodem.h"
#include "transferenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A receiver that asks with 'C' every `period` ticks from `first` on, until
// a block comes, and acknowledges everything it is sent.
struct ClockedReceiver {
    uint32_t now = 0, next = 0, period = 0;
    bool started = false;
    std::string answers, sent;
    std::string shell;     // what follows the last ACK, lost as rx left, when not empty
    std::string givenback; // the bytes the sender gave back to the line
};
ClockedReceiver rx;

int clockedread(uint8_t* b, uint32_t ticks)
{
    if (!rx.answers.empty()) {
        *b = uint8_t(rx.answers[0]);
        rx.answers.erase(0, 1);
        return 0;
    }
    if (!rx.started && rx.next <= rx.now + ticks) {
        rx.now = std::max(rx.now, rx.next);
        rx.next += rx.period;
        *b = 'C';
        return 0;
    }
    rx.now += ticks;
    return 1;
}

int clockedsend(const uint8_t* p, size_t n)
{
    rx.started = true;
    rx.sent.append(reinterpret_cast<const char*>(p), n);
    if (n == 1 && p[0] == kEOT && !rx.shell.empty())
        rx.answers += rx.shell;
    else
        rx.answers += char(kACK);
    return 0;
}

void clockedunread(uint8_t c)
{
    rx.givenback += char(c);
    rx.answers.insert(0, 1, char(c));
}

int notcancelled()
{
    return 0;
}

const XyLine clockedline = {clockedread, clockedsend, notcancelled, nullptr, clockedunread, nullptr};

class XySender : public TransferEnv {
protected:
    void SetUp() override
    {
        TransferEnv::SetUp();
        xyline = &clockedline;
        emdp->settings.batch = 0;
        emdp->settings.XModemCRC = 1;
        emdp->settings.XModem1K = 0;
        emdp->settings.XModemtimeout = 600;
    }
    void TearDown() override
    {
        xyline = nullptr;
        TransferEnv::TearDown();
    }
};

// rx asks about every thirteen seconds; the person starts the send just
// after one of its 'C's went to the screen.  Each of the sender's ten-second
// waits then ends just before the next 'C', which must not be thrown away
// as noise: a quiet line has nothing to wait out.
TEST_F(XySender, AReceiverAskingInStepWithTheWaitsIsHeard)
{
    makefile("one", std::string(100, 'x'), "", fourcc("BINA"), fourcc("????"));
    for (uint32_t period : {760u, 780u, 800u, 880u}) {
        SCOPED_TRACE(period);
        rx = ClockedReceiver{};
        rx.period = period;
        rx.next = period - 60;
        PStr name("one");
        EXPECT_EQ(XTransmit(name.b, kMainVolume, folderidforpath(down)), 0);
        ASSERT_EQ(rx.sent.size(), 3u + 128 + 2 + 1) << "one block and EOT";
        EXPECT_EQ(rx.sent.substr(3, 100), std::string(100, 'x'));
        EXPECT_LT(rx.now, 2u * period) << "the second 'C' was heard";
    }
}

// rx's last ACK is lost as it exits and its shell's text comes instead: the
// send has ended well, and that text stays whole for the screen.
TEST_F(XySender, TheShellsTextAfterALostLastAckIsGivenBack)
{
    makefile("one", std::string(100, 'x'), "", fourcc("BINA"), fourcc("????"));
    rx = ClockedReceiver{};
    rx.period = 600;
    rx.shell = "got-42\r\n$ ";
    PStr name("one");
    EXPECT_EQ(XTransmit(name.b, kMainVolume, folderidforpath(down)), 0);
    EXPECT_EQ(rx.sent.back(), char(kEOT)) << "EOT went once";
    EXPECT_EQ(rx.givenback, "g");
    EXPECT_EQ(rx.answers, rx.shell) << "nothing of the text was taken";
}

} // namespace

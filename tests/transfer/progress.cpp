// The progress window while data flows: the engines report every block, and
// the one-second refresh still works out the rate and the time left.
#include "xferfixture.h"

#include "core/timer.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "support/ticks.h"
#include "transfer/transfer.h"

#include <string>

namespace {

struct Progress : XferTest {
    void SetUp() override
    {
        XferTest::SetUp();
        // The test runs the timer queue: timers that earlier tests of this
        // process left armed are not theirs to fire here.
        while (tm_queue.head)
            tm_clear(tm_queue.head);
        ASSERT_EQ(ZModemInit(), 0);
    }
    void TearDown() override
    {
        CloseProgressDialog();
        XferTest::TearDown();
    }
    static std::string item(int16_t n)
    {
        uint8_t p[256];
        getdialogitemtext(FTdialog, n, p);
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    }
};

TEST_F(Progress, RateAndTimeLeftShowWhileEveryBlockIsReported)
{
    DrawProgressDialog(16, "big.bin");
    ASSERT_NE(FTdialog, nullptr);
    FileLength = 400'000'000;
    StartPos = fMark = 0;
    StartTime = getdatetime();
    // Blocks as fast as a loopback connection brings them, each reported
    // as the SCP and ZMODEM engines report it, with the timers run between.
    auto block = [&] {
        fMark += 40'000;
        UpdateProgress(fMark, FileLength, 0, 4096, 0, nullptr);
    };
    bool shown = waituntil(
        [&] {
            tm_main();
            block();
            return item(24) != "0";
        },
        5000, 5);
    EXPECT_TRUE(shown) << "the rate stayed " << item(24) << " with " << item(8) << " bytes sent";
    // The blocks reported after the refresh keep showing what it worked out.
    waituntil(
        [&] {
            block();
            return false;
        },
        400, 5);
    EXPECT_NE(item(24), "0") << "the blocks after the refresh put the rate back to 0";
    EXPECT_NE(item(7), "   0:00") << "no time left with most of the file still to go";
}

} // namespace

// The clipboard through a real QClipboard (offscreen): Mac Roman and CR line
// ends inside, UTF-8 and LF outside, and the text-edit scrap's import,
// export and clear rules.
#include "config/confrecord.h"
#include "config/globalconfig.h"
#include "config/strings.h"
#include "terminal/clipboard.h"
#include "platform/events.h"
#include "platform/memory.h"
#include "platform/scrap.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Clipboard : ::testing::Test {
    void SetUp() override
    {
        platforminit(nullptr, nullptr);
        globalsettings.zeroscrap = 0;
        QGuiApplication::clipboard()->clear();
        // These flags and the settings are globals that outlive a test, so each test starts from
        // the same scrap state.
        needscrap = 1;
        textscrapped = 0;
    }
    void TearDown() override
    {
        globalsettings.zeroscrap = 0;
        // Repeated here because a failed ASSERT leaves the test early and would hand a changed
        // memory figure to the next one.
        setfreememoverride(0);
    }
    static std::string systemtext() { return QGuiApplication::clipboard()->text().toStdString(); }
    static void setsystemtext(const char* utf8) { QGuiApplication::clipboard()->setText(QString::fromUtf8(utf8)); }
    // A length of 0 gives an empty string without using t, which may still be null then.
    static std::string pasted()
    {
        char* t = nullptr;
        uint32_t n = gettextscrap(&t);
        return n ? std::string(t, n) : std::string();
    }
};

} // namespace

TEST_F(Clipboard, TextGoesOutAsUtf8WithLineFeedsAndComesBackAsMacRoman)
{
    struct Case {
        const char* mac;  // inside the program
        const char* utf8; // on the system clipboard
    } cases[] = {
        {"plain", "plain"},
        {"two\rlines\r", "two\nlines\n"},
        {"caf\x8e \xa5 \xdb", "caf\xc3\xa9 \xe2\x80\xa2 \xe2\x82\xac"}, // é, bullet, euro
    };
    for (const Case& c : cases) {
        ASSERT_EQ(puttextscrap(c.mac, int32_t(std::strlen(c.mac))), 0);
        EXPECT_EQ(systemtext(), c.utf8);
        // Setting the text from outside makes the paste go through the import conversion instead
        // of returning the program's own copy.
        setsystemtext(c.utf8);
        EXPECT_EQ(pasted(), c.mac) << "another program's copy is what a paste takes";
    }
    // The CR LF pair must become one CR, not two line ends.
    setsystemtext("windows\r\nline ends");
    EXPECT_EQ(pasted(), "windows\rline ends");
    // The three bytes are a single character in UTF-8, so one question mark is expected, not
    // three.
    setsystemtext("\xe4\xb8\xad"); // no Mac Roman form
    EXPECT_EQ(pasted(), "?");
}

TEST_F(Clipboard, WithZeroScrapCopiesWaitForTheBackgroundAndImportsClearTheClipboard)
{
    globalsettings.zeroscrap = 1;
    setsystemtext("from elsewhere");
    // The import reports its length, 14 for "from elsewhere".
    EXPECT_EQ(scraptote(), uint32_t(14));
    EXPECT_EQ(systemtext(), "") << "the clipboard is cleared once imported";
    ASSERT_EQ(puttextscrap("kept inside", 11), 0);
    EXPECT_EQ(systemtext(), "");
    EXPECT_EQ(pasted(), "kept inside");
    // Until this call the copy was only inside the program. The result is the number of bytes
    // exported, 11 here.
    EXPECT_EQ(tetoscrap(0), uint32_t(11)); // going to the background
    EXPECT_EQ(systemtext(), "kept inside");
}

TEST_F(Clipboard, ExportingWithoutMemoryShowsTheMessageAndEmptiesTheScrap)
{
    std::string big(1000000, 'x');
    ASSERT_EQ(puttextscrap(big.data(), int32_t(big.size())), 0);
    // The text is stored before the limit is set. With 1,020,000 bytes reported free, only 20,000
    // more than the text itself, the export gives up and returns 0.
    setfreememoverride(1020000);
    EXPECT_EQ(tetoscrap(1), uint32_t(0));
    // Lifted before the paste, so that the empty result comes from the emptied scrap and not from
    // the low memory figure.
    setfreememoverride(0);
    EXPECT_EQ(pasted(), "");
}

TEST_F(Clipboard, SaveAndRestoreKeepAPasteAside)
{
    ASSERT_EQ(puttextscrap("first", 5), 0);
    EXPECT_EQ(scrapsave(), uint32_t(0));
    ASSERT_EQ(puttextscrap(" second", 7), 0);
    // Restoring puts the saved text behind what was copied since: " second" stays in front and
    // "first" follows it. Both calls return 0 on success.
    EXPECT_EQ(scraprestore(), uint32_t(0));
    EXPECT_EQ(pasted(), " secondfirst");
}

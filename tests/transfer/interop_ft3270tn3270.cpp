// FT3270 in a TN3270 session against the scripted host
// (tests/fixtures/tn3270/host.py playing the partner program): the host's
// announcement answered in one record, files both ways bit for bit in 2000-byte
// packets, text line ends, the screen the host's again once the transfer is
// over, and no answer at all where the person has not allowed it.
#include "app/tn3270host.h"

#include "config/globalconfig.h"
#include "support/randombytes.h"
#include "transfer/ft3270.h"
#include "transfer/transfer.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using tn3270hosttest::readfile;

// Kept outside the fixture because the hook is a plain function pointer and cannot reach a
// fixture's members. It outlives each test, so SetUp clears it.
std::vector<std::string>& asked()
{
    static std::vector<std::string> q;
    return q;
}

// Stands in for the person: it keeps a copy of the question and consents.
int32_t agree(const char* question)
{
    asked().emplace_back(question);
    return 1;
}

struct Ft3270Records : tn3270hosttest::Tn3270Host {
    int32_t (*wasask)(const char*) = nullptr;
    void SetUp() override
    {
        Tn3270Host::SetUp();
        // The hook is global, so the former one is kept here for TearDown to put back.
        wasask = ft3270ask;
        ft3270ask = agree;
        asked().clear();
        globalsettings.ft3270hoststart = 1;
    }
    void TearDown() override
    {
        // The base goes down first, while `agree` is still installed, and only then are the global
        // hook and setting put back.
        Tn3270Host::TearDown();
        ft3270ask = wasask;
        globalsettings.ft3270hoststart = 0;
    }
    bool over() { return !ft3270running(s); }
};

// The host writes "BACK" at the top once the transfer is over.
const char kBack[] = "record F5C3 114040 C2C1C3D2\n";

// The top row as text without its trailing blanks. For a blank row find_last_not_of gives npos,
// and npos + 1 wraps to 0, so the result is empty.
std::string toprow(SessionRecord* s)
{
    IbmScreenBuffer& b = *s->ibm;
    std::string t(b.cols, ' ');
    ibmexport(b, reinterpret_cast<uint8_t*>(t.data()), 0, b.cols);
    return t.substr(0, t.find_last_not_of(' ') + 1);
}

// Used only in failure messages. Entries come in no fixed order, each as name and size, such as
// "down0 (0) ".
std::string listing(const std::string& folder)
{
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out += e.path().filename().string() + " (" + std::to_string(e.file_size()) + ") ";
    return out;
}

struct Case {
    const char* what;
    std::string data;
    int mode, options;
    std::string local; // empty: the data itself
};

TEST_F(Ft3270Records, FilesComeDownBitForBitAndTheScreenReturns)
{
    // The 2000 and 2001 byte cases stand on either side of the packet size.
    const Case cases[] = {
        {"an empty file", "", 'A', 0, ""},
        {"one byte", "\xff", 'A', 0, ""},
        {"one packet", randombytes(2000, 1), 'A', 0, ""},
        {"one byte over a packet", randombytes(2001, 2), 20, 0, ""},
        {"a larger file", randombytes(100000, 3), 'A', 0, ""},
        {"text keeps its LF line ends", "one\ntwo\n\nthree", 20, 2, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "down" + std::to_string(n++);
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // before the host starts.
        std::ofstream(dir.path + "/" + name, std::ios::binary) << c.data;
        // The script has two lines: the transfer, then the "BACK" record that follows it. The
        // macro is needed because a fatal failure inside start() would leave only start(), not the
        // test.
        ASSERT_NO_FATAL_FAILURE(start("ft3270 get " + std::to_string(c.mode) + " " + name + " " + dir.path + "/" +
                                          name + " " + std::to_string(c.options) + "\n" + kBack,
                                      false));
        ASSERT_TRUE(hostsays("ft3270 done")) << host.output();
        EXPECT_EQ(host.output().find("FAIL"), std::string::npos) << host.output();
        // Waits for both conditions, as the end of the transfer and the arrival of the host's next
        // record are separate events. "BACK" in the top row shows that records reach the screen
        // again.
        ASSERT_TRUE(run([this] { return over() && toprow(s) == "BACK"; })) << toprow(s);
        EXPECT_TRUE(readfile(local.path + "/" + name) == (c.local.empty() ? c.data : c.local)) << listing(local.path);
        EXPECT_TRUE(asked().empty());
        // Each case has its own script, so the session and host start afresh.
        restart();
    }
}

TEST_F(Ft3270Records, FilesGoUpBitForBitOnceThePersonAgrees)
{
    const Case cases[] = {
        {"an empty file", "", 'A', 0, ""},
        {"two packets and a byte", randombytes(4001, 4), 'A', 0, ""},
        {"binary in mode 20", randombytes(451, 5), 20, 0, ""},
        {"text goes with its LF line ends", "one\ntwo\n", 20, 2, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "up" + std::to_string(n++);
        std::ofstream(local.path + "/" + name, std::ios::binary) << c.data;
        // Cleared before the host starts, so the single question expected below belongs to this
        // upload.
        asked().clear();
        ASSERT_NO_FATAL_FAILURE(start("ft3270 put " + std::to_string(c.mode) + " " + name + " " + dir.path + "/" +
                                          name + " " + std::to_string(c.options) + "\n" + kBack,
                                      false));
        ASSERT_TRUE(hostsays("ft3270 done")) << host.output();
        EXPECT_EQ(host.output().find("FAIL"), std::string::npos) << host.output();
        ASSERT_TRUE(run([this] { return over() && toprow(s) == "BACK"; })) << toprow(s);
        EXPECT_TRUE(readfile(dir.path + "/" + name) == (c.local.empty() ? c.data : c.local));
        // Exactly one question for the whole file, even when it takes several packets. It is fatal
        // because the next line reads the first entry.
        ASSERT_EQ(asked().size(), 1u);
        EXPECT_NE(asked()[0].find(name), std::string::npos) << asked()[0];
        restart();
    }
}

// Off (the default) the announcement gets no answer, the 25th line names the setting,
// and the screen goes on.
TEST_F(Ft3270Records, AHostMayNotStartATransferUnlessAllowed)
{
    // Undoes what SetUp turned on, and must come before start(), since the script opens with the
    // announcement.
    globalsettings.ft3270hoststart = 0;
    std::ofstream(dir.path + "/file") << "contents";
    ASSERT_NO_FATAL_FAILURE(start("ft3270 unanswered 65\n" + std::string(kBack), false));
    ASSERT_TRUE(hostsays("ft3270 unanswered")) << host.output();
    // The "BACK" record comes after the announcement in the script, so seeing it shows that the
    // session went on to handle ordinary records.
    ASSERT_TRUE(run([this] { return toprow(s) == "BACK"; })) << toprow(s);
    EXPECT_FALSE(ft3270running(s));
    EXPECT_NE(line25().find("FT3270 is off in Global settings"), std::string::npos) << line25();
}

} // namespace

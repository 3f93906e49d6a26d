// The host command the IND$FILE dialog types, for each host system and
// option, and the local name made from a host file name.
#include "transfer/indfilecommand.h"
#include "transfer/names.h"

#include <gtest/gtest.h>

namespace {

// The rows below fill this by position, so a field moved or added here shifts their values. {0, 0,
// 1, 1, 0, 2, 0, 255, 6233, 0, 0} reads as system 0 (TSO), put, ascii, crlf, no append, format 2
// (v), no units, lrecl 255, blksize 6233 and no space.
struct Options {
    uint16_t system, direction, ascii, crlf, append, recfm, units;
    uint32_t lrecl, blksize, primary, secondary;
};

TEST(IndFileCommand, OptionsFollowTheHostSystem)
{
    struct Case {
        const char* what;
        Options o;
        const char* command;
    };
    // On TSO the options follow the name directly; on systems 1 and 2 they follow a parenthesis,
    // which is left out when there are none. A get keeps only ascii and crlf. On a TSO put, format
    // 0 drops both lengths and units 0 drops the space, while CMS writes no block size and system
    // 1 no format at all.
    const Case cases[] = {
        {"TSO text put with a V format",
         {0, 0, 1, 1, 0, 2, 0, 255, 6233, 0, 0},
         "IND$FILE put MY.DATA ascii crlf recfm(v) lrecl(255) blksize(6233)"},
        {"TSO binary put", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "IND$FILE put MY.DATA"},
        {"TSO put without a format leaves the lengths out",
         {0, 0, 0, 0, 0, 0, 0, 80, 800, 0, 0},
         "IND$FILE put MY.DATA"},
        {"TSO space in tracks",
         {0, 0, 0, 0, 0, 1, 1, 80, 0, 10, 5},
         "IND$FILE put MY.DATA recfm(f) lrecl(80) tracks space(10,5)"},
        {"TSO space without a secondary", {0, 0, 0, 0, 0, 0, 2, 0, 0, 3, 0}, "IND$FILE put MY.DATA cylinders space(3)"},
        {"TSO units without space", {0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0}, "IND$FILE put MY.DATA recfm(u) avblock"},
        {"TSO space without units is left out", {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0}, "IND$FILE put MY.DATA"},
        {"TSO append put", {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, "IND$FILE put MY.DATA ascii append"},
        {"CMS text put", {2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, "IND$FILE put MY.DATA (ascii crlf"},
        {"CMS fixed with length", {2, 0, 0, 0, 0, 1, 0, 80, 6233, 0, 0}, "IND$FILE put MY.DATA (recfm f lrecl 80"},
        {"CMS undefined format leaves format and length out",
         {2, 0, 1, 0, 0, 3, 0, 80, 0, 0, 0},
         "IND$FILE put MY.DATA (ascii"},
        {"CMS binary put has no parenthesis", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "IND$FILE put MY.DATA"},
        {"no host options", {1, 0, 1, 1, 1, 2, 1, 80, 80, 1, 1}, "IND$FILE put MY.DATA (ascii crlf append"},
        {"TSO get with append types neither", {0, 1, 1, 1, 1, 2, 1, 80, 80, 1, 1}, "IND$FILE get MY.DATA ascii crlf"},
        {"CMS get", {2, 1, 1, 0, 0, 1, 0, 80, 0, 0, 0}, "IND$FILE get MY.DATA (ascii"},
        {"binary get", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "IND$FILE get MY.DATA"},
    };
    for (const Case& c : cases) {
        // Fresh settings for each row keep one case from leaking into the next. The direction is
        // no setting and goes in as an argument.
        SessionSettings st;
        st.vm_flag = c.o.system;
        st.ascii_flag = c.o.ascii;
        st.cr_flag = c.o.crlf;
        st.append_flag = c.o.append;
        st.recfm = c.o.recfm;
        st.units = c.o.units;
        st.lrecl = c.o.lrecl;
        st.blksize = c.o.blksize;
        st.primespace = c.o.primary;
        st.secondspace = c.o.secondary;
        EXPECT_EQ(indfilecommand(st, "IND$FILE", c.o.direction, "MY.DATA"), c.command) << c.what;
    }
    SessionSettings st;
    // Both flags are cleared by hand, so the expected command does not depend on their defaults.
    // The host name passes through with its blanks.
    st.ascii_flag = st.cr_flag = 0;
    EXPECT_EQ(indfilecommand(st, "XFER", 1, "A B C"), "XFER get A B C");
}

TEST(IndFileCommand, HostNamesGiveLocalNames)
{
    // The first two words are joined by a dot, however many blanks lie between them, and a third
    // word is dropped: "REPORT   TXT   A1" gives "REPORT.TXT". A single word gets no dot, even
    // with a blank behind it.
    const std::pair<const char*, const char*> cases[] = {
        {"REPORT TXT A", "REPORT.TXT"},
        {"REPORT   TXT   A1", "REPORT.TXT"},
        {"MY.DATA", "MY.DATA"},
        {"PROFILE EXEC", "PROFILE.EXEC"},
        {"  LEAD TXT", "LEAD.TXT"},
        {"TRAIL ", "TRAIL"},
        {"", ""},
    };
    for (const auto& [host, local] : cases)
        EXPECT_EQ(indfilelocalname(host), local) << host;
}

// At most 64 characters of a selection on the screen, without the blanks
// dragged over around the name or the line ends of rows.
TEST(IndFileCommand, ASelectionGivesAHostNameOfAtMost64Characters)
{
    const std::string sixtyfour = "SYS1." + std::string(59, 'X');
    // The cut to 64 characters comes before the trimming: of 70 blanks and "LATE" only blanks are
    // left, which gives an empty name. Each line end turns into one blank, so two in a row leave
    // two blanks inside the name, while the last one is trimmed off.
    const std::pair<std::string, std::string> cases[] = {
        {"SYS1.MACLIB", "SYS1.MACLIB"},
        {"  PROFILE EXEC A  ", "PROFILE EXEC A"},
        {sixtyfour, sixtyfour},
        {sixtyfour + "TAIL", sixtyfour},
        {"   ", ""},
        {std::string(70, ' ') + "LATE", ""},
        {"USER.DATA\r\rMORE\r", "USER.DATA  MORE"},
    };
    for (const auto& [selected, host] : cases)
        EXPECT_EQ(selectedname(selected), host) << selected;
}

TEST(IndFileCommand, LocalNamesGiveHostNames)
{
    struct Case {
        const char* local;
        bool binary;
        const char* textsuffix;
        const char* host;
    };
    // Name and ending are cut to eight characters and other signs dropped: "archive.tar.gz" splits
    // at its last dot, and "archivetar" becomes "archivet". A nine-letter ending is not taken as
    // one, so "long.extension" becomes "longexte" with BIN. A leading dot starts no ending, and
    // \xA5 separates as a dot does. That literal is in two pieces because the e of "ext" would
    // otherwise be read as another hex digit.
    const Case cases[] = {
        {"report.txt", false, "", "report txt "},
        {"Quarterly report.doc", true, "", "Quarterl doc "},
        {"archive.tar.gz", true, "", "archivet gz "},
        {"notes", false, "", "notes TXT "},
        {"notes", false, "/DATA", "notes DATA "},
        {"image", true, "", "image BIN "},
        {"long.extension", true, "", "longexte BIN "},
        {"name\xA5"
         "ext",
         false, "", "name ext "},
        {"../../etc/passwd", false, "", "etcpassw TXT "},
        {".profile", false, "", "profile TXT "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indfilehostname(c.local, c.binary, c.textsuffix), c.host) << c.local;
}

} // namespace

// Tavel tn3270 and RIZI Telnet documents, written byte by byte as those
// programs wrote them, hostile values included.
#include "config/configenv.h"
#include "app/documents.h"
#include "app/import.h"
#include "config/confrecord.h"
#include "config/sessionconfig.h"
#include "core/sessionsettings.h"
#include "config/settingsfile.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "support/dialogscript.h"

#include <cstring>
#include <fstream>

namespace {

// Feeds hand-built documents to the two importers and checks the sessions that come out. A test
// passes the bytes to a helper, which writes them to a real file in the documents folder and runs
// the importer on it; the result is then read from shared state: conncount tells how many sessions
// were added, emdp is the newest one and conns holds them in order. Counts are compared with a
// value taken beforehand, so sessions left by earlier steps do not matter. SetUp must have run
// first, since it sets the modifier that keeps these sessions offline.
class Imports : public ConfigEnv {
protected:
    DialogScript script;
    void SetUp() override
    {
        ConfigEnv::SetUp();
        myEvent.modifiers = optionKey; // the sessions are made, not connected
        start();
    }
    void TearDown() override
    {
        // myEvent is global and outlives the fixture, so an option key left down would change how
        // later tests open sessions.
        myEvent.modifiers = 0;
        ConfigEnv::TearDown();
    }
    // Writes a file into the documents folder; its length-prefixed name.
    const uint8_t* file(const char* name, const std::string& bytes)
    {
        // Opening the stream truncates, so a helper called repeatedly under one name leaves
        // nothing of the previous document behind.
        std::ofstream(documents + "/" + name, std::ios::binary) << bytes;
        ctopstr(name, pname, sizeof pname);
        // The pointer is to the fixture's own buffer, so the next call overwrites the name; use it
        // before writing another file.
        return pname;
    }
    int32_t tavel(const std::string& bytes)
    {
        return getTavelconfig(file("doc", bytes), kMainVolume, dirid(documents));
    }
    int32_t rizi(const std::string& bytes) { return getRIZIconfig(file("conf", bytes), kMainVolume, dirid(documents)); }
    std::string nameof(SessionRecord* s)
    {
        char n[64];
        // The name is a length-prefixed string and may have no handle yet; the host below is read
        // as a NUL-terminated string instead, so the two helpers are not interchangeable.
        ptocstr(s->name ? hptr(s->name) : nullptr, n, sizeof n);
        return n;
    }
    std::string hostof(SessionRecord* s) { return s->hostspec ? reinterpret_cast<char*>(hptr(s->hostspec)) : ""; }
    uint8_t pname[64];
};

TEST_F(Imports, TavelTextDocuments)
{
    struct Case {
        const char* what;
        std::string doc;
        const char* name;
        const char* host;
        // The model follows from the size: 24 by 80 is 0, 32 by 80 is 1, 27 by 132 is 2, 43 by 80
        // is 3, and another accepted size, such as 30 by 100, is 4. A refused size falls back to
        // 24 by 80 as a pair, so 200 by 200 also ends with model 0.
        uint16_t rows, cols, model;
        uint32_t sslprotocol;
    } cases[] = {
        {"host and port, no title", "host_name=127.0.0.1\rportnum=23\r", "127.0.0.1 23", "127.0.0.1 23", 24, 80, 0, 0},
        {"title after its user part", "window_title=\"ops@alpha:beta\"\rhost_name=\"127.0.0.1\"\r", "alpha beta",
         "127.0.0.1", 24, 80, 0, 0},
        {"32 by 80", "HOST_NAME=127.0.0.1\rAlt_Rows=32\ralt_cols=80\r", "127.0.0.1", "127.0.0.1", 32, 80, 1, 0},
        {"27 by 132, comments and blank lines", "# a comment\r\r\r   alt_rows=27\ralt_cols=132\rhost_name=127.0.0.1\r",
         "127.0.0.1", "127.0.0.1", 27, 132, 2, 0},
        {"43 by 80 and a protocol", "alt_rows=43\ralt_cols=80\rssl_protocol=3\rhost_name=127.0.0.1\r", "127.0.0.1",
         "127.0.0.1", 43, 80, 3, 3},
        {"another size", "alt_rows=30\ralt_cols=100\rhost_name=127.0.0.1\r", "127.0.0.1", "127.0.0.1", 30, 100, 4, 0},
        // Hostile values take the store's defaults.
        {"rows out of range", "alt_rows=0\ralt_cols=80\rhost_name=127.0.0.1\r", "127.0.0.1", "127.0.0.1", 24, 80, 0, 0},
        {"too many cells", "alt_rows=200\ralt_cols=200\rhost_name=127.0.0.1\r", "127.0.0.1", "127.0.0.1", 24, 80, 0, 0},
        {"a huge number", "alt_rows=99999999999999999999\rhost_name=127.0.0.1\r", "127.0.0.1", "127.0.0.1", 24, 80, 0,
         0},
        {"protocol 7", "ssl_protocol=7\rhost_name=127.0.0.1\r", "127.0.0.1", "127.0.0.1", 24, 80, 0, 0},
        {"a title of control bytes and length",
         "window_title=\"x\x01y\x1b" + std::string(200, 'z') + "\"\rhost_name=127.0.0.1\r", "xyzzzzzzzzzzzzzzzzzzzzzzz",
         "127.0.0.1", 24, 80, 0, 0},
        {"an unclosed quote and a line without '='", "oops\rwindow_title=\"open quote\rhost_name=127.0.0.1\r",
         "open quote", "127.0.0.1", 24, 80, 0, 0},
        {"a line too long is skipped", "window_title=" + std::string(3000, 'w') + "\rhost_name=127.0.0.1\r",
         "127.0.0.1", "127.0.0.1", 24, 80, 0, 0},
    };
    for (const Case& c : cases) {
        int16_t before = conncount;
        ASSERT_EQ(tavel(c.doc), 0) << c.what;
        ASSERT_EQ(conncount, before + 1) << c.what;
        SessionRecord* s = emdp;
        EXPECT_EQ(s->kind, kConnTelnet) << c.what;
        EXPECT_EQ(nameof(s), c.name) << c.what;
        EXPECT_EQ(hostof(s), c.host) << c.what;
        EXPECT_EQ(s->settings.olinecount, c.rows) << c.what;
        EXPECT_EQ(s->settings.olinelength, c.cols) << c.what;
        EXPECT_EQ(s->settings.ibm_type, c.model) << c.what;
        EXPECT_EQ(s->settings.sslprotocol, c.sslprotocol) << c.what;
        // Closing each session before the next case keeps the table's many documents from piling
        // up open sessions.
        closesession(s);
    }
}

// Options are reduced to 0 or 1 whatever number the document holds: cursor_position=5,
// authenticate=-1 and encrypt=300 all end as 1. Some are stored in the opposite sense, so
// no_color=1 gives ocolor 0 and keep_window=0 gives disposeonclose 1.
TEST_F(Imports, TavelOptionsAreFlagsAndInverted)
{
    ASSERT_EQ(tavel("negotiate_ssl=0\rno_color=1\rkeep_window=0\rcursor_position=5\rblock_cursor=0\r"
                    "authenticate=-1\rencrypt=300\rimp_null=0\rtext_selection_mode=1\rpaste_mode=1\r"
                    "ext_datastream=0\ruse_ssl=1\rreplace_nulls=1\rhost_name=127.0.0.1\r"),
              0);
    SessionSettings& c = emdp->settings;
    EXPECT_EQ(c.usessl, 1);
    EXPECT_EQ(c.ocolor, 0);
    EXPECT_EQ(c.disposeonclose, 1);
    EXPECT_EQ(c.showcursorpos, 1);
    EXPECT_EQ(c.blockcurs, 0);
    EXPECT_EQ(c.oauthenticate, 1);
    EXPECT_EQ(c.oencrypt, 1);
    EXPECT_EQ(c.squeezeblanks, 0);
    EXPECT_EQ(c.copymode, 1);
    EXPECT_EQ(c.ibmpasteskipx, 1);
    EXPECT_EQ(c.ibm_extended, 0);
    // The SSL choice is held in the session record as well as in its settings, and the two must
    // agree.
    EXPECT_EQ(emdp->usessl, 1);
}

TEST_F(Imports, TavelOldFormUsesWordsEightAndSeventyOne)
{
    // Seven hexadecimal numbers start the old form; words are counted from 0.
    auto doc = [](const std::string& word8, const std::string& word71) {
        // These seven numbers are words 0 to 6, so "w7" is word 7 and the host lands on word 8.
        // The loop adds words 9 to 70, each on a new line, which also proves that a CR separates
        // words just as a blank does.
        std::string d = "1 2 3 4 5 6 0x7f";
        d += " w7 " + word8;
        for (int i = 9; i < 71; i++)
            d += "\r  w" + std::to_string(i);
        return d + (word71.empty() ? "" : " " + word71) + "\r";
    };
    int16_t before = conncount;
    ASSERT_EQ(tavel(doc("127.0.0.1:field:2323", "")), 0);
    ASSERT_EQ(conncount, before + 1);
    EXPECT_EQ(hostof(emdp), "127.0.0.1 2323");
    EXPECT_EQ(nameof(emdp), "127.0.0.1 field 2323");
    closesession(emdp);
    ASSERT_EQ(tavel(doc("127.0.0.1", "My_Old_Session")), 0);
    EXPECT_EQ(nameof(emdp), "My Old Session");
    EXPECT_EQ(hostof(emdp), "127.0.0.1");
    closesession(emdp);
    // Fewer than seven numbers: the text form, which names no host here.
    tavel("1 2 3 4 5 6 zz 127.0.0.1\r");
    EXPECT_EQ(conncount, before);
}

// The importer's return value is not checked for the documents in the table; what counts is that
// no session appears. Only names that cannot be opened are held to -1.
TEST_F(Imports, TavelDocumentsThatOpenNothing)
{
    int16_t before = conncount;
    struct Case {
        const char* what;
        std::string doc;
    } cases[] = {
        {"empty", ""},
        {"no host", "window_title=alone\rportnum=23\r"},
        {"a host too long", "host_name=" + std::string(150, 'h') + "\r"},
        {"a bad port", "host_name=127.0.0.1\rportnum=99999\r"},
        {"NUL bytes", std::string("host_name=\0\0\0\r", 14)},
    };
    for (const Case& c : cases) {
        tavel(c.doc);
        EXPECT_EQ(conncount, before) << c.what;
    }
    // Names carry their length in the first byte: 7 for "missing", 6 for "::conf".
    uint8_t missing[] = "\x07missing";
    EXPECT_EQ(getTavelconfig(missing, kMainVolume, dirid(documents)), -1);
    uint8_t climbing[] = "\x06::conf";
    EXPECT_EQ(getTavelconfig(climbing, kMainVolume, dirid(documents)), -1);
}

// Keys match in either case, and a new name or host starts the next entry, so one file can open
// several sessions. A port belongs to the host before it: 2001 goes to the first session and the
// second has none. Names are cut to 25 characters, here ending at "than t".
TEST_F(Imports, RiziFilesOpenEachHostInTurn)
{
    int16_t before = conncount;
    ASSERT_EQ(rizi("# two hosts\rname=first@One:Host\rhost=127.0.0.1\rport=2001\r"
                   "NAME=\"a name much longer than twenty-five characters\"\rHost=\"127.0.0.2\"\r"),
              0);
    ASSERT_EQ(conncount, before + 2);
    // New sessions are added at the end of conns, so the old count is the index of the first one
    // opened.
    EXPECT_EQ(nameof(conns[before]), "One Host");
    EXPECT_EQ(hostof(conns[before]), "127.0.0.1 2001");
    EXPECT_EQ(nameof(conns[before + 1]), "a name much longer than t");
    EXPECT_EQ(hostof(conns[before + 1]), "127.0.0.2");
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(conns[before + i]->kind, kConnTelnet);
}

// Four refusals share one file with two good hosts, proving that a bad entry does not stop the
// rest. The last entry has an empty name and a port but no host, so it opens nothing.
TEST_F(Imports, RiziHostsWithoutNamesAndHostileEntries)
{
    int16_t before = conncount;
    ASSERT_EQ(rizi("host=127.0.0.1\rport=23\rhost=127.0.0.3\rhost=" + std::string(120, 'h') +
                   "\rsession=::escape\rdocument=..\rname=\rport=1\r"),
              0);
    ASSERT_EQ(conncount, before + 2) << "the long host is refused, the documents are not opened";
    EXPECT_EQ(nameof(conns[before]), "127.0.0.1 23");
    EXPECT_EQ(nameof(conns[before + 1]), "127.0.0.3");
    EXPECT_EQ(openRIZIconfig("", "", ""), -1) << "no host";
}

TEST_F(Imports, DocumentsOfTheOtherProgramsOpenThroughTheDocumentPath)
{
    struct Case {
        const char* name;
        const char* type;
        std::string bytes;
        const char* host;
    } cases[] = {
        {"tavel doc", "GFTS", "host_name=127.0.0.1\rportnum=2001\r", "127.0.0.1 2001"},
        {"rizi conf", "CONF", "name=Rizi\rhost=127.0.0.1\rport=2002\r", "127.0.0.1 2002"},
    };
    for (const Case& c : cases) {
        FileSpec spec;
        makefsspec(kMainVolume, dirid(documents), c.name, &spec);
        // The type code given here is what differs between the two kinds of document on disk; the
        // stream below only fills in the contents.
        ASSERT_EQ(createfile(spec, fourcc("????"), typecode(c.type)), noErr);
        std::ofstream(documents + "/" + c.name, std::ios::binary) << c.bytes;
        int16_t before = conncount;
        // Shown as text, it is not imported.
        opendocument(spec.vref, spec.parid, spec.name, 1, 1, 0);
        // Opening as text may itself add a session, so the check is that none of the added ones
        // has the imported host.
        for (int i = before; i < conncount; i++)
            EXPECT_NE(hostof(conns[i]), c.host) << c.name;
        // Counted afresh because the text opening may have changed conncount; the import must add
        // exactly one to this value.
        int16_t now = conncount;
        EXPECT_EQ(opendocument(spec.vref, spec.parid, spec.name, 0, 1, 1), 0) << c.name;
        ASSERT_EQ(conncount, now + 1) << c.name;
        EXPECT_EQ(hostof(emdp), c.host) << c.name;
    }
}

} // namespace

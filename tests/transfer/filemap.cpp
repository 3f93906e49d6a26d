// The file-type map and the post-processing of received files.
#include "menus/menus.h"
#include "support/dialogscript.h"
#include "support/ticks.h"
#include "transfer/binhex.h"
#include "transfer/filemap.h"
#include "transfer/macbinary.h"
#include "transfer/names.h"
#include "transferenv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(FileTypeTable, ParsesEntriesAndPointsAtTheFirstBadLine)
{
    std::string text = "# comment\r"
                       ".txt 'TEXT' 'ttxt' -\n"
                       "  .ZIP   'ZIP ' 'SITx' 'Zpst'  bi\r\n"
                       "\n"
                       ".rsrc 'rsrc' 'RSED' br # trailing comment\n"
                       ".bad 'TEX' 'ttxt' -\n"   // line 6: a code of three characters
                       "noext 'TEXT' 'ttxt' -\n" // line 7
                       ".x 'TEXT' 'ttxt' q\n"    // line 8: an unknown flag
                       ".hash '#ab#' '\?\?\?\?' o\n";
    int bad = 0;
    std::vector<ICMapEntry> t = icparsetable(text, &bad);
    EXPECT_EQ(bad, 6);
    // Of the seven entries, .bad, noext and .x are dropped, which leaves .txt, .ZIP, .rsrc and
    // .hash as indexes 0 to 3.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].extension, ".txt");
    EXPECT_EQ(t[0].flags, 0u);
    // The space inside the quotes belongs to the code: 'ZIP ' has four characters and passes,
    // while 'TEX' has three and fails.
    EXPECT_EQ(t[1].type, fourcc("ZIP "));
    EXPECT_EQ(t[1].postcreator, fourcc("Zpst"));
    EXPECT_EQ(t[1].flags, kICMapBinary | kICMapNotIncoming);
    EXPECT_EQ(t[2].flags, kICMapBinary | kICMapResourceFork);
    // A # between quotes is part of the code. Only one outside them starts a comment, as after the
    // .rsrc entry.
    EXPECT_EQ(t[3].type, fourcc("#ab#"));
    EXPECT_EQ(t[3].flags, kICMapNotOutgoing);
}

class FileMap : public TransferEnv {
protected:
    void SetUp() override
    {
        TransferEnv::SetUp();
        // The entries overlap on purpose. .tar.gz and .gz share the type 'Gzip', and .dot and "."
        // share 'DOTT', so the tests can tell a match on type and creator from one on type alone.
        // Changing their order or creators changes what the outgoing cases expect.
        usetable(".txt 'TEXT' 'ttxt' -\n"
                 ".tar.gz 'Gzip' 'GZcr' b\n"
                 ".gz 'Gzip' 'SITx' 'Post' b\n"
                 ".noin 'BINA' 'NoIn' bi\n"
                 ".dot 'DOTT' 'dott' b\n"
                 ". 'DOTT' 'dot.' b\n"
                 ".rs 'RSRC' 'RSRC' 'Post' br\n"
                 ".noout 'NOUT' 'nout' bo\n"
                 ".zip 'APPL' 'zzzz' b\n");
        ICconfig();
    }
    void usetable(const std::string& text)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // time set below would otherwise be overwritten by a late write.
        std::ofstream(prefsfolder() + "/" + kFileTypesName) << text;
        // A later write within the same clock tick must still be seen.
        struct timespec t[2] = {{0, UTIME_OMIT}, {time(nullptr) + tick++, 0}};
        // The access time is left alone. The modification time becomes now plus tick, one second
        // ahead for the first table and two for the next, so two tables written in one test never
        // share a time.
        utimensat(AT_FDCWD, (prefsfolder() + "/" + kFileTypesName).c_str(), t, 0);
    }
    int tick = 1;
};

TEST_F(FileMap, ReceivedNamesMapToTypeAndCreator)
{
    // The table written in SetUp is enough for ICconfig to turn the mapping on.
    EXPECT_EQ(ICpresent, 1);
    struct Case {
        const char* name;
        OSType type, creator;
        uint8_t binary; // starts at 7 (unchanged)
        OSErr err;
    } cases[] = {
        {"notes.TXT", fourcc("TEXT"), fourcc("ttxt"), 0, noErr},
        {"a.tar.gz", fourcc("Gzip"), fourcc("GZcr"), 1, noErr}, // the longest extension wins
        {"b.gz", fourcc("Gzip"), fourcc("Post"), 1, noErr},     // the post-processing creator
        {"c.noin", fourcc("BINA"), fourcc("NoIn"), 7, noErr},   // not for incoming: the binary flag stays
        {"unknown.q", fourcc("????"), fourcc("????"), 7, kICPrefNotFound},
        {".txt", fourcc("????"), fourcc("????"), 7, kICPrefNotFound}, // the extension is not a name
    };
    for (const Case& c : cases) {
        // PStr holds a Pascal string: n.b[0] is the length and the characters start at n.b + 1.
        PStr n(c.name);
        // The outputs start with values the table would not give, so a field the call leaves alone
        // can be told from one it sets. For "unknown.q" all three must come back as they went in.
        OSType type = fourcc("????"), creator = fourcc("????");
        uint8_t binary = 7;
        // The creator pointer comes before the type pointer. Both are OSType*, so swapping them
        // still compiles. The match ignores case, since "notes.TXT" finds .txt.
        EXPECT_EQ(ICFileMap(n.b, 1, &creator, &type, &binary), c.err) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(creator, c.creator) << c.name;
        EXPECT_EQ(binary, c.binary) << c.name;
    }
    // Not asked to map: only 'TEXT' clears the binary flag.
    PStr n("a.tar.gz");
    OSType type = fourcc("TEXT"), creator = 0;
    uint8_t binary = 1;
    // With 0 as the second argument the name is not looked up: "a.tar.gz" would map to 'Gzip', yet
    // the type stays 'TEXT'.
    EXPECT_EQ(ICFileMap(n.b, 0, &creator, &type, &binary), noErr);
    EXPECT_EQ(binary, 0);
    EXPECT_EQ(type, fourcc("TEXT"));
}

// The reverse lookup, from type and creator to extension. The flags are filled in even when no
// extension is asked for: "plain" keeps its name but still gets binary 1 from the .gz entry.
TEST_F(FileMap, OutgoingTypesGetTheirExtension)
{
    struct Case {
        const char* name;
        int addext;
        OSType type, creator;
        const char* out;
        uint8_t rsrc, binary;
    } cases[] = {
        {"report", 1, fourcc("TEXT"), fourcc("ttxt"), "report.txt", 0, 0},
        {"report.txt", 1, fourcc("TEXT"), fourcc("ttxt"), "report.txt", 0, 0},
        {"archive", 1, fourcc("Gzip"), fourcc("SITx"), "archive.gz", 0, 1},     // type and creator first
        {"archive", 1, fourcc("Gzip"), fourcc("what"), "archive.tar.gz", 0, 1}, // else the type alone
        {"dotted", 1, fourcc("DOTT"), fourcc("dot."), "dotted", 0, 1},          // "." is never appended
        {"forked", 1, fourcc("RSRC"), fourcc("RSRC"), "forked.rs", 1, 1},
        {"out", 1, fourcc("NOUT"), fourcc("nout"), "out.noout", 7, 7}, // not for outgoing: flags stay
        {"plain", 0, fourcc("Gzip"), fourcc("SITx"), "plain", 0, 1},
    };
    for (const Case& c : cases) {
        PStr n(c.name);
        uint8_t rsrc = 7, binary = 7;
        // The creator goes before the type here as well, the opposite of the order in Case. The
        // name is extended in place, so n must have room for a full Pascal string.
        ICFileSuffix(n.b, c.addext, c.creator, c.type, &rsrc, &binary);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(n.b + 1), n.b[0]), c.out) << c.name;
        EXPECT_EQ(rsrc, c.rsrc) << c.name;
        EXPECT_EQ(binary, c.binary) << c.name;
    }
    // Without a mapping a 'TEXT' file gets the text suffix once.
    ICpresent = 0;
    PStr n("letter");
    uint8_t rsrc = 7, binary = 1;
    EXPECT_EQ(ICFileSuffix(n.b, 1, fourcc("ttxt"), fourcc("TEXT"), &rsrc, &binary), kICNotPresent);
    EXPECT_EQ(binary, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n.b + 1), n.b[0]), "letter");
    ICpresent = 1;
}

// What a sender offers the host: the name with its extension, in Unix form,
// and whether the file is encoded first.
TEST_F(FileMap, SentFilesAreNamedAndEncodedByTheSettings)
{
    const OSType text = fourcc("TEXT"), gzip = fourcc("Gzip"), forked = fourcc("RSRC"), other = fourcc("BINA");
    // The name of 254 characters shows the limit of 255: only the dot of ".gz" still fits. In "a•b
    // c" the bullet becomes a dot and the space an underscore.
    struct Case {
        std::string name;
        int addext;
        OSType type, creator;
        std::string sent;
        uint8_t binary;
        uint16_t macbinary, binhex, textalso; // the session's encoding settings
        SendEncoding how;
    } cases[] = {
        {"report", 1, text, fourcc("ttxt"), "report.txt", 0, 0, 0, 0, kSendPlain},
        {"report.txt", 1, text, fourcc("ttxt"), "report.txt", 0, 0, 0, 0, kSendPlain},
        {"my report", 0, text, fourcc("ttxt"), "my_report", 0, 0, 0, 0, kSendPlain},
        {"a\xE2\x80\xA2"
         "b c",
         0, other, fourcc("????"), "a.b_c", 1, 0, 0, 0, kSendPlain},
        {"backup", 1, gzip, fourcc("SITx"), "backup.gz", 1, 0, 0, 0, kSendPlain},
        {"backup", 0, gzip, fourcc("SITx"), "backup", 1, 0, 0, 0, kSendPlain},
        {std::string(254, 'n'), 1, gzip, fourcc("SITx"), std::string(254, 'n') + ".", 1, 0, 0, 0, kSendPlain},
        // MacBinary for every type but text, unless text is asked for too.
        {"backup", 1, gzip, fourcc("SITx"), "backup.gz", 1, 1, 0, 0, kSendMacBinary},
        {"notes", 1, text, fourcc("ttxt"), "notes.txt", 0, 1, 0, 0, kSendPlain},
        {"notes", 1, text, fourcc("ttxt"), "notes.txt", 0, 1, 0, 1, kSendMacBinary},
        {"notes", 1, text, fourcc("ttxt"), "notes.txt", 0, 0, 1, 0, kSendPlain},
        {"notes", 1, text, fourcc("ttxt"), "notes.txt", 0, 0, 1, 1, kSendBinHex},
        {"data", 0, other, fourcc("????"), "data", 1, 0, 1, 0, kSendBinHex},
        // A resource fork the map keeps goes BinHex whatever the settings, unless MacBinary carries it.
        {"tool", 1, forked, forked, "tool.rs", 1, 0, 0, 0, kSendBinHex},
        {"tool", 1, forked, forked, "tool.rs", 1, 1, 0, 0, kSendMacBinary},
    };
    for (const Case& c : cases) {
        // Fresh settings for each case keep one row's encoding choices out of the next.
        SessionSettings settings;
        settings.Binary = c.macbinary;
        settings.BinHex = c.binhex;
        settings.BinaryTEXT = c.textalso;
        uint8_t rsrc = 7, binary = 7;
        // This call fills rsrc and binary from the map, and the encoding check below depends on
        // that rsrc, so it has to run first.
        std::string sent = sendername(c.name, c.addext, c.creator, c.type, &rsrc, &binary);
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(binary, c.binary) << c.name;
        // Only a flag of exactly 1 counts as a kept resource fork. The starting 7 of an unmapped
        // file therefore reads as no fork.
        EXPECT_EQ(sendencoding(settings, c.type, rsrc == 1), c.how)
            << c.name << " " << c.macbinary << c.binhex << c.textalso;
    }
}

// A suffix found anywhere in the name stops the append, not only one at the end: "a.txt.old"
// already holds ".txt" and stays as it is.
TEST(FileNames, SuffixAppendedUnlessHeldAnywhere)
{
    struct Case {
        const char* name;
        const char* suffix;
        std::string out;
    } cases[] = {
        {"a", ".txt", "a.txt"},
        {"a.txt.old", ".txt", "a.txt.old"},
        {"a", "", "a"},
        {"", ".bin", ".bin"},
    };
    for (const Case& c : cases) {
        PStr n(c.name);
        str255suffix(n.b, c.suffix);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(n.b + 1), n.b[0]), c.out) << c.name;
    }
    PStr longname(std::string(253, 'x'));
    // 253 characters and the 4 of ".txt" would make 257, more than the length byte can count, so
    // the suffix is cut to the 2 characters that fit.
    str255suffix(longname.b, ".txt");
    EXPECT_EQ(longname.b[0], 255);
}

TEST_F(FileMap, TheUsersTableCountsOnceSaved)
{
    PStr n("x.newext");
    ICMapEntry e;
    EXPECT_EQ(ICMapFilename(n.b, &e), kICPrefNotFound);
    usetable(".newext 'NEWT' 'newc' b\n");
    // ICconfig is not called again after the table is rewritten: the lookup itself has to notice
    // the newer file.
    ASSERT_EQ(ICMapFilename(n.b, &e), noErr);
    EXPECT_EQ(e.type, fourcc("NEWT"));
    // Without the user's copy the shipped table serves.
    unlink((prefsfolder() + "/" + kFileTypesName).c_str());
    PStr t("readme.txt");
    // The user's last table held only .newext, so finding .txt proves that another table answered.
    // The check on .newext below shows that nothing of the deleted table is kept.
    ASSERT_EQ(ICMapFilename(t.b, &e), noErr);
    EXPECT_EQ(e.creator, fourcc("ttxt"));
    EXPECT_EQ(ICMapFilename(n.b, &e), kICPrefNotFound);
}

class Cleanup : public FileMap {
protected:
    // Builds a complete MacBinary stream: the 128-byte header, the data fork, then the resource
    // fork, each fork filled up with NULs. Eight bytes such as "forkdata" are followed by 120
    // NULs, and an empty fork adds nothing.
    std::string macbinary(const std::string& name, const std::string& d, const std::string& r, OSType type,
                          OSType creator)
    {
        MacBinaryInfo info;
        PStr p(name);
        // Copies the length byte and up to 63 characters, so names given here must not be longer
        // than 63.
        std::memcpy(info.name, p.b, 64);
        info.type = type;
        info.creator = creator;
        info.dataLength = uint32_t(d.size());
        info.resourceLength = uint32_t(r.size());
        // The two dates differ, so a header that mixed up created and modified would be noticed.
        info.created = 0xA0000000u;
        info.modified = 0xA0000100u;
        uint8_t h[128];
        macbinarymakeheader(info, h);
        std::string s(reinterpret_cast<char*>(h), 128);
        s += d + std::string(macbinarypadded(uint32_t(d.size())) - d.size(), '\0');
        s += r + std::string(macbinarypadded(uint32_t(r.size())) - r.size(), '\0');
        return s;
    }
    void receive(const std::string& name, const std::string& bytes)
    {
        // The file is closed when the statement ends, so its bytes are complete before CleanupFile
        // reads it.
        std::ofstream(down + "/" + name, std::ios::binary) << bytes;
    }
};

TEST_F(Cleanup, MacBinaryIsDecodedUnderItsHeadersNameAndTypes)
{
    emdp->settings.ICsuffixtype = 1;
    // Both names have a mapped extension: .txt would give 'TEXT' and .gz would give 'Gzip' with
    // 'Post'. Neither pair equals the header's, so the type checks show which source was used.
    receive("upload.txt", macbinary("Report.gz", "forkdata", "rsrcdata", fourcc("APPL"), fourcc("Mine")));
    PStr p("upload.txt");
    EXPECT_EQ(CleanupFile(p.b, 1000, 1, 0, 2), 0);
    EXPECT_FALSE(exists("upload.txt"));
    EXPECT_EQ(data("Report.gz"), "forkdata");
    EXPECT_EQ(rsrc("Report.gz"), "rsrcdata");
    FinderInfo fi = finder("Report.gz");
    EXPECT_EQ(fi.type, fourcc("APPL")); // the header wins over the mapping of either name
    EXPECT_EQ(fi.creator, fourcc("Mine"));
    // The header's dates also win over the time of 1000 passed to CleanupFile.
    EXPECT_EQ(fi.created, 0xA0000000u);
    EXPECT_EQ(fi.modified, 0xA0000100u);
    // A stream of the received file's own name replaces it.
    receive("same", macbinary("same", "new", "", fourcc("TEXT"), fourcc("ttxt")));
    PStr q("same");
    // Here the decoded file and the received one share a name, so removing the source after
    // decoding must not remove the result.
    EXPECT_EQ(CleanupFile(q.b, 1000, 1, 0, 2), 0);
    EXPECT_EQ(data("same"), "new");
}

TEST_F(Cleanup, WhatIsNoWholeMacBinaryStaysAsItCame)
{
    emdp->settings.binarytype = fourcc("BinT");
    emdp->settings.binarycreator = fourcc("BinC");
    emdp->settings.textcreator = fourcc("TxtC");
    // With mapping by suffix off, the types come from the session: binarytype and binarycreator
    // for binary files, 'TEXT' and textcreator for text.
    emdp->settings.ICsuffixtype = 0;
    // The whole stream is 768 bytes: 128 of header, 500 of data padded to 512, and 1 of resource
    // padded to 128. The cut at 127 lacks a full header. The cut at 500 has one, but its forks are
    // incomplete.
    std::string whole = macbinary("inside", std::string(500, 'd'), "r", fourcc("APPL"), fourcc("Mine"));
    struct Case {
        const char* what;
        std::string bytes;
        uint8_t binary, binhex;
        int16_t check;
        OSType type, creator;
    } cases[] = {
        {"127 bytes", whole.substr(0, 127), 1, 0, 2, fourcc("BinT"), fourcc("BinC")},
        {"cut short", whole.substr(0, 500), 1, 0, 2, fourcc("BinT"), fourcc("BinC")},
        {"no check asked", whole, 1, 0, 0, fourcc("BinT"), fourcc("BinC")},
        {"text", std::string(200, 't'), 0, 0, 2, fourcc("TEXT"), fourcc("TxtC")},
        {"128 zero bytes", std::string(300, '\0'), 1, 0, 2, fourcc("BinT"), fourcc("BinC")},
    };
    for (const Case& c : cases) {
        receive("got", c.bytes);
        PStr p("got");
        // Without a header to supply dates, the time passed in becomes the creation date checked
        // below.
        EXPECT_EQ(CleanupFile(p.b, 0xC0000000u, c.binary, c.binhex, c.check), 0) << c.what;
        EXPECT_EQ(data("got"), c.bytes) << c.what;
        FinderInfo fi = finder("got");
        EXPECT_EQ(fi.type, c.type) << c.what;
        EXPECT_EQ(fi.creator, c.creator) << c.what;
        EXPECT_EQ(fi.created, 0xC0000000u) << c.what;
        EXPECT_EQ(fi.backup, 420u) << c.what;
        // "inside" is the name in the header, so a file of that name would mean the stream had
        // been decoded after all.
        EXPECT_FALSE(exists("inside")) << c.what;
    }
    emdp->settings.autodecode = 0;
    receive("got", whole);
    PStr p("got");
    // The same whole stream with the check asked for is still left alone, because autodecode is
    // off.
    EXPECT_EQ(CleanupFile(p.b, 0, 1, 0, 2), 0);
    EXPECT_EQ(data("got"), whole);
}

TEST_F(Cleanup, BinHexNeverReachesTheMacBinaryTest)
{
    MacBinaryInfo h;
    // The name is a Pascal string: the length 7 first, then the characters of "decoded".
    h.name[0] = 7;
    std::memcpy(h.name + 1, "decoded", 7);
    h.type = fourcc("TEXT");
    h.creator = fourcc("ttxt");
    // A BinHex text whose first 128 bytes also pass as a MacBinary header.
    std::string bin = macbinary("trap", "", "", fourcc("APPL"), fourcc("Trap"));
    // With both forks empty the MacBinary part is just its 128-byte header, and the BinHex text
    // follows directly. The decoder has to pass over those bytes to find its start.
    std::string text = bin + binhexencode(h, "hello", "");
    receive("both.hqx", text);
    PStr p("both.hqx");
    // Both binhex and the MacBinary check are asked for, so the result depends on which is tried
    // first.
    EXPECT_EQ(CleanupFile(p.b, 0, 0, 1, 2), 0);
    EXPECT_EQ(data("decoded"), "hello");
    EXPECT_FALSE(exists("trap"));
}

TEST_F(Cleanup, AReceivedArchiveOpensOnlyWhenAllowedAndAgreed)
{
    std::string bin = home.path + "/bin", log = home.path + "/opened";
    mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
    chmod((bin + "/xdg-open").c_str(), 0755);
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    std::string oldpath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldpath).c_str(), 1);
    emdp->settings.autounstuff = 1;
    emdp->settings.ICsuffixtype = 1;
    {
        DialogScript script;
        // The answers are used in the order added, so "no" goes to a.gz and "yes" to b.gz.
        // Reordering the files below changes which one is opened.
        script.add("queryok", "", 0); // the person declines
        script.add("queryok", "", 1); // and agrees
        receive("a.gz", "x");
        receive("b.gz", "x");
        receive("c.zip", "x"); // mapped to 'APPL': never opened
        receive("d.txt", "x"); // no archive: never offered
        for (const char* n : {"a.gz", "b.gz", "c.zip", "d.txt"}) {
            PStr p(n);
            CleanupFile(p.b, 0, 1, 0, 0);
        }
        EXPECT_EQ(script.asked.size(), 2u);
        EXPECT_TRUE(script.unexpected.empty());
    }
    EXPECT_TRUE(waituntil([&] { return !slurp(log).empty(); }, 10000, 10));
    EXPECT_EQ(slurp(log), down + "/b.gz\n");
    setenv("PATH", oldpath.c_str(), 1);
}

} // namespace

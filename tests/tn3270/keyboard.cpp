// The 3270 keyboard as tables: keys typed into a screen of known fields and
// the screen, cursor, modified tags and bytes sent that they leave.
#include "ibmsession.h"

#include "actions/actions.h"
#include "config/fonts.h"
#include "terminal/clipboard.h"
#include "core/session.h"

#include <cstring>

namespace {

// Address 0: protected "NAME"; 5: an input field of 5 cells; 11: protected
// "X"; 13: a numeric input field of 3 cells; 17: protected to the end.  The
// cursor starts at 6, the first cell of the input field.
std::string form()
{
    // The low six bits of the second address byte give the position here: 4B is 11, D1 is 17 and
    // C6 is 6. FA 60 is protected, 40 is open to input and 50 adds the numeric bit. No FA has its
    // MDT set, so a set MDT afterwards comes from the keys.
    return hx("F5 C3 1D 60") + eb("NAME") + hx("1D 40 11 40 4B 1D 60") + eb("X") +
        hx("1D 50 11 40 D1 1D 60 11 40 C6 13");
}

std::vector<Action> typed(const std::string& text)
{
    std::vector<Action> keys;
    // The loop variable is unsigned so that a character above 7F, such as the DUP code AD, stays
    // 173 and does not turn negative.
    for (unsigned char c : text)
        keys.push_back({' ', c});
    return keys;
}

// Lets a table row be written as one sequence of text and special keys. The left operand is taken
// by value, so appending to it leaves the caller's vector alone.
std::vector<Action> operator+(std::vector<Action> a, const std::vector<Action>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first letter is the class of the action: M moves the cursor, A edits or changes a state, P
// is an attention key that goes to the host.
const Action kTab{'M', '>'}, kBacktab{'M', '<'}, kHome{'M', '0'}, kLeft{'M', 'L'}, kRight{'M', 'R'};
const Action kNewline{'M', 'N'}, kInsert{'A', 'I'}, kEraseEof{'A', 'E'}, kEraseInput{'A', 'x'};
const Action kDelete{'A', 'D'}, kBackspace{'A', 'B'}, kEnter{'P', 'E'};

struct KeyCase {
    const char* what;
    std::vector<Action> keys;
    std::string field;   // the visible text of cells 6-10
    std::string numeric; // cells 14-16
    uint32_t cursor;
    bool modified; // the input field's MDT
    // Defaults to true so that a row may leave it out. The one row that passes false shows the
    // same keys being refused when the trailing blank may not be given up.
    bool squeeze = true;
};

TEST_F(IbmSession, TypingIntoFields)
{
    // Traced for auto-skip: ABCDE fills cells 6 to 10, then the cursor passes the protected X and
    // lands on 14, the first cell of the numeric field. A back-tab from there returns to 6, which
    // is how the insert rows get back to a full field. For the squeeze, "ABCD " has no null left,
    // so Q fits only if the blank in cell 10 is dropped.
    const std::vector<KeyCase> cases = {
        {"overtype and auto-skip past the field's last cell", typed("ABCDE"), "ABCDE", "", 14, true},
        {"insert shifts the field right into its nulls",
         typed("ABC") + std::vector<Action>{kLeft, kLeft, kLeft, kInsert} + typed("Q"), "QABC", "", 7, true},
        {"insert into a full field is refused", typed("ABCDE") + std::vector<Action>{kBacktab, kInsert} + typed("Q"),
         "ABCDE", "", 6, true},
        {"insert squeezes out a trailing blank", typed("ABCD ") + std::vector<Action>{kBacktab, kInsert} + typed("Q"),
         "QABCD", "", 7, true},
        {"without squeezing a trailing blank stays and insert is refused",
         typed("ABCD ") + std::vector<Action>{kBacktab, kInsert} + typed("Q"), "ABCD", "", 6, true, false},
        {"a protected cell refuses typing", std::vector<Action>{{'X', 2}} + typed("Q"), "", "", 2, false},
        {"a numeric field takes digits, point, minus only", std::vector<Action>{kTab} + typed("1a-"), "", "1-", 16,
         false},
        {"tab goes to the next input field and wraps", std::vector<Action>{kTab, kTab}, "", "", 6, false},
        {"back-tab from a field's first cell wraps to the last input field", std::vector<Action>{kBacktab}, "", "", 14,
         false},
        {"back-tab inside a field goes to its first cell", std::vector<Action>{kRight, kRight, kBacktab}, "", "", 6,
         false},
        {"home is the first input field", std::vector<Action>{kTab, kHome}, "", "", 6, false},
        {"new line skips the protected next row to the next input field", std::vector<Action>{kNewline}, "", "", 6,
         false},
        {"erase to end of field", typed("ABC") + std::vector<Action>{kLeft, kLeft, kEraseEof}, "A", "", 7, true},
        {"erase input clears every input field and homes in the field",
         typed("ABCDE") + typed("12") + std::vector<Action>{kEraseInput}, "", "", 14, false},
        {"delete shifts the field left", typed("ABC") + std::vector<Action>{kHome, kDelete}, "BC", "", 6, true},
        {"backspace deletes the cell before", typed("ABC") + std::vector<Action>{kBackspace}, "AB", "", 8, true},
        {"DUP is stored and skips to the next field", typed("A\xAD"), "A\xAD", "", 14, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        s->settings.squeezeblanks = c.squeeze;
        record(form());
        // A key the field refuses still answers 0: it has been dealt with and must not be offered
        // again. The answer -1 is kept for keys that have to wait.
        for (const Action& a : c.keys)
            EXPECT_EQ(ibmproc_token(a), 0);
        // row() cuts trailing blanks, so the line is padded again. Without this, substr(14, 3)
        // would throw on a row shorter than 14 characters.
        std::string r = row(0) + std::string(20, ' ');
        auto trim = [](std::string t) {
            size_t e = t.find_last_not_of(' ');
            return e == std::string::npos ? std::string() : t.substr(0, e + 1);
        };
        EXPECT_EQ(trim(r.substr(6, 5)), c.field);
        EXPECT_EQ(trim(r.substr(14, 3)), c.numeric);
        EXPECT_EQ(buf().cursor, c.cursor);
        // Cell 5 is the FA of the first input field. The numeric field's own MDT is in cell 13 and
        // is not looked at, which is why the row that types "1a-" expects false.
        EXPECT_EQ(bool(buf().chars[5] & kFaMdt), c.modified);
        EXPECT_EQ(takesent(), "") << "typing sends nothing";
        // Frees the buffer so that the next row's make() starts from a new one, with no cursor or
        // text left over.
        ibm_free(s);
    }
}

TEST_F(IbmSession, AttentionKeys)
{
    // With nothing typed, a PF key sends its AID and the cursor, 40 C6 for cell 6, but no field.
    // PA and Clear send the AID alone. For Enter, AB has moved the cursor to 8 (40 C8) and the
    // field is reported from cell 6 (40 C6). In 5250 key mode one key yields two complete records,
    // each with its own FF EF.
    struct {
        const char* what;
        std::vector<Action> keys;
        bool fivetwofifty;
        const char* sent;
    } table[] = {
        {"Enter sends the cursor and the typed field", typed("AB") + std::vector<Action>{kEnter}, false,
         "7D 40 C8 11 40 C6 C1 C2 FF EF"},
        {"PF5 with the +12 shift is PF17", {{'P', 'U'}, {'P', 5}}, false, "C5 40 C6 FF EF"},
        {"PF24 and PF10", {{'P', 24}}, false, "4C 40 C6 FF EF"},
        {"PA1 is a short read", {{'P', '1'}}, false, "6C FF EF"},
        {"Clear is a short read", {{'P', 'C'}}, false, "6D FF EF"},
        {"in 5250 key mode PF5 is PA1 then PF5", {{'P', 5}}, true, "6C FF EF F5 40 C6 FF EF"},
        {"in 5250 key mode PF15 is PA2 then PF15", {{'P', 15}}, true, "6E FF EF C3 40 C6 FF EF"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        make();
        s->settings.ibm5250keymode = c.fivetwofifty;
        record(form());
        for (const Action& a : c.keys) {
            s->term.statusflags &= uint16_t(~kStatusKeyLock); // the host's answer unlocks between keys
            ibmproc_token(a);
        }
        EXPECT_EQ(hexdump(takesent()), hexdump(hx(c.sent)));
        EXPECT_TRUE(s->term.statusflags & kStatusKeyLock) << "an attention key locks the keyboard";
        // The +12 shift holds for one PF key. If it stayed on, the next PF key would be shifted as
        // well.
        EXPECT_EQ(s->term.keys.pfshift12, 0);
        ibm_free(s);
    }
}

TEST_F(IbmSession, LockedKeysWaitAndResetUnlocks)
{
    make();
    record(form());
    // Enter is used for its side effect of locking the keyboard; the record it sends is then
    // thrown away.
    ibmproc_token(kEnter);
    takesent();
    EXPECT_EQ(ibmproc_token({' ', 'A'}), -1) << "a key while locked waits in the queue";
    EXPECT_EQ(ibmproc_token(kTab), -1);
    EXPECT_EQ(ibmproc_token({'A', 'R'}), 0) << "reset is taken while locked";
    EXPECT_FALSE(s->term.statusflags & kStatusKeyLock);
    EXPECT_EQ(ibmproc_token({' ', 'A'}), 0);
    // The letter in cell 6 also shows that the waiting Tab did not act: had it moved the cursor, A
    // would have gone to cell 14.
    EXPECT_EQ(row(0).substr(6, 1), "A");
}

TEST_F(IbmSession, ClearEmptiesTheScreenAndTheNextEraseWriteLeavesIt)
{
    make();
    record(form());
    ibmproc_token({'P', 'C'});
    EXPECT_EQ(hexdump(takesent()), "6D FF EF");
    EXPECT_EQ(row(0), "");
    // The field attributes must go along with the text, since an FA left behind would keep the
    // screen formatted and could protect cells.
    EXPECT_EQ(fields(), "");
    record(hx("F5 C3") + eb("HI"));
    EXPECT_EQ(row(0), "HI");
}

TEST_F(IbmSession, CursorSelect)
{
    // The bits 0C of the FA decide: 04 (in E4 and E5) and 08 (in E8) are detectable, 00 (in 60)
    // and 0C (in 6C) are not. All these fields are protected by bit 20, so cursor select works
    // where typing would be refused.
    struct {
        const char* what;
        uint8_t fa; // host FA of the field
        char designator;
        char after;
        bool modified;
        const char* sent;
    } table[] = {
        {"? turns into > and sets the MDT", 0xE4, '?', '>', true, ""},
        {"> turns back into ? and clears the MDT", 0xE5, '>', '?', false, ""},
        {"& sends Enter", 0xE4, '&', '&', true, "7D 40 C1 11 40 C1 50 50 FF EF"},
        {"a blank sends the cursor-select attention with the address only", 0xE4, ' ', ' ', true,
         "7E 40 C1 11 40 C1 FF EF"},
        {"an intensified field is detectable too", 0xE8, '?', '>', true, ""},
        {"a plain display field is not detectable", 0x60, '?', '?', false, ""},
        {"a non-display field is not detectable", 0x6C, '?', '?', false, ""},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        make();
        // The field has two data cells, the designator and an "&" behind it, closed by the FA at
        // 3. So the Enter row sends 50 50, the designator included, while the blank row sends the
        // address and no data. SBA 40 C1 with IC puts the cursor on the designator in cell 1.
        record(hx("F5 C3 1D") + std::string(1, char(c.fa)) + eb(std::string(1, c.designator)) + eb("&") +
               hx("1D 60 11 40 C1 13"));
        ibmproc_token({'A', 's'});
        // The buffer holds characters in their internal code and not in EBCDIC, so the cell
        // compares with a plain character literal.
        EXPECT_EQ(char(buf().chars[1]), c.after);
        EXPECT_EQ(bool(buf().chars[0] & kFaMdt), c.modified);
        EXPECT_EQ(hexdump(takesent()), hexdump(hx(c.sent)));
        ibm_free(s);
    }
}

TEST_F(IbmSession, TheTypingAttributeNeedsCharacterReplyMode)
{
    make(0, true);
    record(form());
    EXPECT_EQ(ibmsetattrtoken('R'), -1) << "field reply mode";
    // Set Reply Mode: length 7, partition 0, mode 02 (character), then the types the host accepts,
    // 42 for colour and 41 for highlighting. Background would be 45 and is left out on purpose for
    // the refusal below.
    record(hx("F3 00 07 09 00 02 42 41"));
    EXPECT_EQ(ibmsetattrtoken('R'), 0);
    EXPECT_EQ(ibmsetattrtoken('S'), 0);
    EXPECT_EQ(ibmsetattrtoken('b'), -1) << "background was not asked for";
    ibmproc_token({' ', 'Q'});
    // Colour and highlighting share one word per cell, so choosing S after R must add to the
    // typing attribute and not replace it.
    EXPECT_EQ(buf().attrs[6], (2 << 8) | kCaReverse);
    ibmproc_token(kEnter);
    // Each attribute goes out as an SA of its own before the character: 28 42 F2 for red, 28 41 F2
    // for reverse, then D8 for Q.
    EXPECT_EQ(hexdump(takesent()), "7D 40 C7 11 40 C6 28 42 F2 28 41 F2 D8 FF EF");
}

// With a selection, an attribute key changes the selected data cells of
// input fields (protected cells and field attributes keep theirs) and not
// the typing attribute; Read Buffer then reports the changed cells.
TEST_F(IbmSession, AnAttributeKeyChangesTheSelectedCellsOfInputFields)
{
    struct Case {
        const char* what;
        char letter;
        int32_t startrow, startcol, endrow, endcol;
        uint16_t word;  // of cells 6 to 8 afterwards
        uint32_t first; // the first changed cell
        uint32_t last;  // the last changed cell
    };
    // The foreground starts at bit 8 of the cell's word and the background at bit 11. The colour
    // numbers are not the host's codes: red is 2 and F2, but green is 1 here and F4 on the line.
    const uint16_t red = 2 << 8, blue = 4 << 11;
    // The end column is exclusive: columns 3 to 9 cover cells 3 to 8, of which 3 and 4 are label
    // and 5 is an FA, so 6 to 8 change. The row that starts at 15 and ends below the screen
    // changes only 15 and 16, because everything from 17 on is protected.
    const Case cases[] = {
        {"red across a label into the field", 'R', 0, 3, 0, 9, red, 6, 8},
        {"reverse", 'S', 0, 3, 0, 9, kCaReverse, 6, 8},
        {"blue background", 'b', 0, 3, 0, 9, blue, 6, 8},
        {"a selection reaching up into the scrollback starts at the first cell", 'A', -2, 5, 0, 8, kCaBlink, 6, 7},
        {"a selection past the last row ends with the screen", 'D', 0, 15, 30, 0, kCaUnderscore, 15, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(0, true);
        record(form());
        // Sent after form(), whose WCC C3 carries the 3270 reset bit and would put the reply mode
        // back to field mode. It names 45 too, so that the blue background is accepted.
        record(hx("F3 00 09 09 00 02 41 42 45"));
        // A copy and not a reference, as the key is about to change the attributes it is compared
        // with.
        const std::vector<uint16_t> before(buf().attrs.begin(), buf().attrs.end());
        TerminalSelection& sel = s->term.sel;
        sel.selpresent = 1;
        sel.selstartrow = c.startrow, sel.selstartcol = c.startcol;
        sel.selendrow = c.endrow, sel.selendcol = c.endcol;
        EXPECT_EQ(ibmsetattrtoken(uint8_t(c.letter)), 0);
        // Goes over the whole screen and not just the selection, so a change that leaks into a
        // label or past the end of the range is caught.
        for (uint32_t p = 0; p < buf().cells; p++) {
            const bool changes = p >= c.first && p <= c.last && !isfa(buf().chars[p]);
            EXPECT_EQ(buf().attrs[p], changes ? c.word : before[p]) << "cell " << p;
        }
        EXPECT_EQ(ibmtypingattr(s), 0) << "the typing attribute stays";
        EXPECT_TRUE(buf().flags & kIbmChanged);
        // A second press of a highlight toggles it off again.
        if (c.letter == 'S') {
            EXPECT_EQ(ibmsetattrtoken('S'), 0);
            EXPECT_EQ(buf().attrs[6], 0);
        }
        // The selection belongs to the terminal and not to the 3270 buffer, so ibm_free is not
        // relied on to clear it.
        sel.selpresent = 0;
        ibm_free(s);
    }
    // An unformatted screen has no protected cells: every selected cell changes.
    make(0, true);
    record(hx("F5 C3") + eb("HELLO"));
    record(hx("F3 00 07 09 00 02 42 41"));
    s->term.sel.selpresent = 1;
    // Columns 1 up to but not including 3 select E and the first L of HELLO.
    s->term.sel.selstartrow = 0, s->term.sel.selstartcol = 1;
    s->term.sel.selendrow = 0, s->term.sel.selendcol = 3;
    EXPECT_EQ(ibmsetattrtoken('G'), 0);
    EXPECT_EQ(buf().attrs[0], 0);
    EXPECT_EQ(buf().attrs[1], 1 << 8);
    EXPECT_EQ(buf().attrs[2], 1 << 8);
    EXPECT_EQ(buf().attrs[3], 0);
    EXPECT_EQ(ibmsetattrtoken('b'), -1) << "background was not asked for";
    // Read Buffer reports the green cells with SA.
    record(hx("F2"));
    EXPECT_NE(hexdump(takesent()).find("C8 28 42 F4 C5 D3 28 42 00 D3 D6"), std::string::npos);
}

// GE typing: refused without extended attributes or without the APL tables;
// with them a character of the APL set is kept as a GE cell and goes to the
// host as GE and its code, any other shows and goes as '-'.
TEST_F(IbmSession, GeTypingNeedsTheAplTablesAndSendsGeCodes)
{
    // Puts test tables in place of the two global pointers. The old pointers are saved before
    // anything is changed and put back by the destructor, so later tests see the program's own
    // tables even if an assertion ends this one early.
    struct AplTables {
        uint8_t marks[256] = {}, codes[256] = {};
        const uint8_t *was = translateinputGEtrue, *wascodes = translateinputibmGE;
        AplTables()
        {
            // "a" is the one character of this APL set, with host code 41. Any other, such as "b",
            // is outside it.
            marks['a'] = 1;
            codes['a'] = 0x41;
        }
        void use(bool on)
        {
            translateinputGEtrue = on ? marks : nullptr;
            translateinputibmGE = on ? codes : nullptr;
        }
        ~AplTables() { translateinputGEtrue = was, translateinputibmGE = wascodes; }
    } apl;
    struct Case {
        const char* what;
        bool extended, tables;
        int32_t answer;     // of F
        bool on;            // GE typing afterwards
        const char* notice; // on the status line, nullptr: none
        const char* sent;   // after typing "ab" and Enter (hex), nullptr: not typed
    };
    const Case cases[] = {
        {"without extended attributes", false, true, -1, false, nullptr, nullptr},
        {"without the APL tables", true, false, -1, false, "no APL character set", nullptr},
        {"with the APL tables", true, true, 0, true, nullptr, "7D 40 C8 11 40 C6 08 41 60 FF EF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(0, c.extended);
        apl.use(c.tables);
        record(form());
        // The status line outlives ibm_free, so it is blanked to keep one row's notice from being
        // taken for the next one's.
        std::memset(s->term.line25.line25text, 0, sizeof s->term.line25.line25text);
        EXPECT_EQ(ibmsetattrtoken('F'), c.answer);
        EXPECT_EQ(ibmgetyping(s), c.on);
        const std::string line = s->term.line25.line25text;
        if (c.notice) {
            EXPECT_NE(line.find(c.notice), std::string::npos) << line;
        }
        if (c.sent) {
            ibmproc_token({' ', 'a'});
            ibmproc_token({' ', 'b'});
            EXPECT_EQ(buf().attrs[6] & kCaGe, kCaGe);
            // "b" is not in the APL set, so its cell holds an ordinary "-" without the GE bit and
            // goes to the host as 60.
            EXPECT_EQ(buf().chars[7], '-');
            EXPECT_EQ(buf().attrs[7] & kCaGe, 0);
            // GE typing is turned off before Enter, yet the record still has 08 41 for cell 6:
            // being GE is kept with the cell and does not depend on the typing state at the time
            // of sending.
            EXPECT_EQ(ibmsetattrtoken('f'), 0);
            EXPECT_FALSE(ibmgetyping(s)) << "f turns it off";
            ibmproc_token(kEnter);
            EXPECT_EQ(hexdump(takesent()), hexdump(hx(c.sent)));
        }
        ibm_free(s);
    }
}

// Two input fields of ten cells, at 4 and 84, each after a protected label
// at the start of its row; the cursor in the first.
std::string pasteform(const std::string& first = "")
{
    // The first field has its FA at 3 and ends before the FA at 14 (40 4E). The second has its FA
    // at 83 and ends before 94 (C1 5E = 64 + 30). Both fields begin in column 4, which lets a
    // paste keep its column from row to row.
    return hx("F5C3 114040 1D60") + eb("A:") + hx("1D40") + eb(first) + hx("11404E 1D60 11C150 1D60") + eb("B:") +
        hx("1D40 11C15E 1D60 1140C4 13");
}

TEST_F(IbmSession, PasteFillsTheFieldsAndSendsAFullScreen)
{
    struct Case {
        const char* what;
        std::string clip;
        bool skipx, erase;
        std::string prefill;       // the host's text in the first field
        uint32_t cursor;           // where the paste starts
        std::string first, second; // the two fields afterwards
        bool pressed;              // the paste key went to the host and the paste waits
    };
    // With skipx, the line end after "one" goes from row 0 to cell 84, column 4 of row 1. Without
    // it the paste meets the label of row 1, so the screen is sent and "two" waits. The prefilled
    // rows differ only in the erase setting, which decides whether the eight X behind "ab"
    // survive.
    const Case cases[] = {
        {"one line", "hello", false, false, "", 4, "hello", "", false},
        {"a line end goes to the next row's field in the paste's column", "one\ntwo", true, false, "", 4, "one", "two",
         false},
        {"CR LF is one line end", "one\r\ntwo", true, false, "", 4, "one", "two", false},
        {"a line end onto a protected label stops and sends the screen", "one\ntwo", false, false, "", 4, "one", "",
         true},
        {"past a field's end into the next field", "abcdefghijKLM", false, false, "", 4, "abcdefghij", "KLM", false},
        {"a tab is four blanks", "a\tb", false, false, "", 4, "a    b", "", false},
        {"erase at each line end clears the rest of the field", "ab\ncd", true, true, "XXXXXXXXXX", 4, "ab", "cd",
         false},
        {"without erase the rest stays", "ab\ncd", true, false, "XXXXXXXXXX", 4, "abXXXXXXXX", "cd", false},
        {"a protected cursor takes nothing and ends the paste", "abc", false, false, "", 1, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        s->settings.ibmpasteskipx = c.skipx;
        s->settings.ibm_pasteerase = c.erase;
        record(pasteform(c.prefill));
        buf().cursor = c.cursor;
        takesent();
        ASSERT_EQ(puttextscrap(c.clip.data(), int32_t(c.clip.size())), 0);
        // The answer tells whether the paste is finished: -1 means text is left and the same
        // action has to be offered again, 0 means it is done, also when a protected cursor let
        // nothing in.
        EXPECT_EQ(ibmproc_token(Action{'E', 'v'}), c.pressed ? -1 : 0);
        std::string r0 = row(0) + std::string(20, ' '), r1 = row(1) + std::string(20, ' ');
        auto field = [](const std::string& r) {
            std::string t = r.substr(4, 10);
            size_t e = t.find_last_not_of(' ');
            return e == std::string::npos ? std::string() : t.substr(0, e + 1);
        };
        EXPECT_EQ(field(r0), c.first);
        EXPECT_EQ(field(r1), c.second);
        const std::string out = takesent();
        if (c.pressed)
            EXPECT_EQ(hexdump(out.substr(0, 1)), "7D") << hexdump(out);
        else
            EXPECT_EQ(hexdump(out), "");
        EXPECT_EQ(s->term.keys.pastehandle != nullptr, c.pressed);
        ibm_free(s);
        // The unfinished text hangs on the terminal's keys and survives ibm_free. It is disposed
        // of here, or the next row would go on with it instead of starting its own clip.
        if (s->term.keys.pastehandle)
            disposehandle(s->term.keys.pastehandle);
        s->term.keys.pastehandle = nullptr;
    }
}

TEST_F(IbmSession, APasteLongerThanTheScreenGoesOnWithTheNextScreen)
{
    make();
    record(pasteform());
    takesent();
    // 25 characters for twenty cells: the cut falls after "t", and the upper-case tail is what
    // must turn up on the second screen.
    const std::string clip = "abcdefghijklmnopqrstUVWXY";
    ASSERT_EQ(puttextscrap(clip.data(), int32_t(clip.size())), 0);
    // Twenty cells of room: the screen goes to the host with Enter and the
    // paste waits for its answer.
    EXPECT_EQ(ibmproc_token(Action{'E', 'v'}), -1);
    EXPECT_EQ(row(0).substr(4), "abcdefghij");
    EXPECT_EQ(row(1).substr(4), "klmnopqrst");
    const std::string out = takesent();
    EXPECT_EQ(hexdump(out.substr(0, 1)), "7D") << hexdump(out);
    EXPECT_NE(out.find(eb("abcdefghij")), std::string::npos) << hexdump(out);
    // The Enter pressed by the paste locked the keyboard, so a retry before the host's answer must
    // neither type nor send.
    EXPECT_EQ(ibmproc_token(Action{'E', 'v'}), -1) << "waits while the keyboard is locked";
    // The host's next screen unlocks the keyboard: the rest goes in.
    record(pasteform());
    // The same action now takes up the kept text where it stopped. Starting over would put
    // "abcdefghij" into the first field again.
    EXPECT_EQ(ibmproc_token(Action{'E', 'v'}), 0);
    EXPECT_EQ(row(0).substr(4), "UVWXY");
    EXPECT_EQ(takesent(), "");
    // An empty handle marks the paste as finished, so a later paste action starts afresh.
    EXPECT_EQ(s->term.keys.pastehandle, nullptr);
}

} // namespace

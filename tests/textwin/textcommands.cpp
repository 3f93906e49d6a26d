// The text window's commands on its text: translating through the session's
// tables, a line or the selection run as a macro or pasted to the session,
// the Font Table window, and the two hooks of a host edit.
#include "app/textwinfixture.h"

#include "actions/actions.h"
#include "platform/files.h"
#include "platform/memory.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct TextCommands : TextWinTest {
    // The Actions the session's queue holds, taken out.
    std::vector<Action> queued()
    {
        getcontext(s);
        std::vector<Action> out;
        Action a;
        while (getaction(&a) == 1)
            out.push_back(a);
        return out;
    }
    std::string pasted() const
    {
        Handle h = s->term.keys.pastehandle;
        return h ? std::string(reinterpret_cast<const char*>(hptr(h)), size_t(gethandlesize(h))) : std::string();
    }
};

} // namespace

TEST_F(TextCommands, TranslationUsesTheOutputOrInputTableOnTheSelectionOrAll)
{
    // Output table: a -> b; input table: b -> c.
    std::vector<uint8_t> table(512);
    for (int i = 0; i < 256; i++)
        table[size_t(i)] = table[size_t(256 + i)] = uint8_t(i);
    table['a'] = 'b';
    table[256 + 'b'] = 'c';
    disposehandle(s->settings.tablehandle);
    s->settings.tablehandle = newhandlefrom(table.data(), table.size());
    struct Case {
        const char* name;
        uint16_t translation;
        int16_t direction;
        int32_t from, to;
        const char* want;
    };
    const Case cases[] = {
        {"output table on all", 1, 1, -1, -1, "bbb bbb"},
        {"input table on all", 1, 0, -1, -1, "aaa ccc"},
        {"output table on the selection", 1, 1, 0, 2, "bba bbb"},
        {"translation off", 0, 1, -1, -1, "aaa bbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext("aaa bbb", c.from, c.to);
        s->settings.outputtranslate = c.translation;
        s->tw.edited = 0;
        edittranslate(s, c.direction);
        EXPECT_EQ(text(), c.want);
        EXPECT_EQ(s->tw.edited != 0, c.translation != 0) << "a translated text is changed";
    }
    s->settings.outputtranslate = 0;
    // An empty text and a short table do nothing.
    settext("", 0, 0);
    s->settings.outputtranslate = 1;
    edittranslate(s, 1);
    EXPECT_EQ(text(), "");
    s->settings.outputtranslate = 0;
}

TEST_F(TextCommands, ALineOrTheSelectionGoesToTheSessionAsAPasteOrAMacro)
{
    struct Case {
        const char* name;
        int16_t asmacro;
        int32_t from, to;
        const char* paste;  // what the paste holds ("" when none)
        const char* macro;  // the literal characters queued as a macro
        int32_t caretafter; // -1: the selection stays
    };
    const Case cases[] = {
        {"the caret's line as a paste", 0, 5, 5, "first\r", "", 6},
        {"the last line without its CR gets one", 0, 9, 9, "second\r", "", 12},
        {"the selection as a paste", 0, 1, 4, "irs", "", -1},
        {"the caret's line as a macro", 1, 2, 2, "", "first\r", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queued();
        disposehandle(s->term.keys.pastehandle);
        s->term.keys.pastehandle = nullptr;
        settext("first\rsecond", c.from, c.to);
        textdomacro(c.asmacro);
        const std::vector<Action> q = queued();
        EXPECT_EQ(pasted(), c.paste);
        std::string literal;
        for (const Action& a : q)
            if (a.cls == ' ' || a.cls == 0x40)
                literal.push_back(char(a.value));
        EXPECT_EQ(literal, c.macro);
        if (!c.asmacro) {
            ASSERT_EQ(q.size(), 1u);
            EXPECT_EQ(q[0].cls, 'E') << "the paste is queued";
        }
        if (c.caretafter >= 0) {
            EXPECT_EQ(te->selstart, c.caretafter) << "the caret goes to the next line";
            EXPECT_EQ(te->selend, c.caretafter);
        }
    }
    // An empty line sends nothing.
    settext("a\r\rb", 2, 2);
    textdomacro(0);
    EXPECT_TRUE(queued().empty());
}

TEST_F(TextCommands, TheFontTableShowsEveryCodeAndIsNotChanged)
{
    const int before = conncount;
    textfontwindow();
    ASSERT_EQ(conncount, before + 1);
    SessionRecord* table = emdp;
    ASSERT_NE(table, s);
    ASSERT_NE(table->tw.te, nullptr);
    const std::string& t = table->tw.te->text;
    EXPECT_NE(t.find("0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F"), std::string::npos);
    // Row 4 of the table starts "@ A B ..." and each code has its line.
    EXPECT_NE(t.find("\r4     @   A   B   C"), std::string::npos);
    for (int code : {32, 65, 127, 200, 255}) {
        char line[16];
        std::snprintf(line, sizeof line, "   \\%03d", code);
        EXPECT_NE(t.find(std::string(1, char(code)) + line), std::string::npos) << code;
    }
    EXPECT_EQ(table->tw.te->selstart, 0) << "the insertion point is where the table begins";
    EXPECT_EQ(table->tw.edited, 0) << "a new table is not an unsaved change";
    getcontext(table);
    table->tw.edited = 0;
    closesessionwindow(table);
    getcontext(s);
}

TEST_F(TextCommands, TheHostEditHooksWriteAndReloadOnlyTheArmedWindowsFile)
{
    const std::string file = path("member.txt");
    writefile(file, "old\n");
    s->tw.textsave.file = spec("member.txt");
    s->tw.textsave.chosen = 1;
    settext("line one\rline two\r");
    struct Case {
        const char* name;
        uint16_t armed;
        const char* filename;
        int32_t upresult;
        const char* written; // the file after the upload hook (LF line ends, as the window came from no CR file)
    };
    const Case cases[] = {
        {"not armed", 0, "member.txt", 0, "old\n"},
        {"another file", 1, "other.txt", 0, "old\n"},
        {"a name that only holds the file's", 1, "xmember.txt", 0, "old\n"},
        {"the window's file", 1, "member.txt", 1, "line one\nline two\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->tw.hosteditarmed = c.armed;
        EXPECT_EQ(textupedit(c.filename), c.upresult);
        EXPECT_EQ(readfile(file), c.written);
    }
    // After a download the file's text comes into the window and the
    // session is told the edit ended.
    writefile(file, "from the host\n");
    queued();
    s->tw.hosteditarmed = 0;
    EXPECT_EQ(textdownedit("member.txt"), 0) << "not armed";
    s->tw.hosteditarmed = 1;
    EXPECT_EQ(textdownedit("member.txt"), -1);
    EXPECT_NE(text().find("from the host"), std::string::npos) << text();
    const std::vector<Action> q = queued();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().cls, 'C');
    EXPECT_EQ(q.back().value, 'E');
    s->tw.hosteditarmed = 0;
    s->tw.textsave.chosen = 0;
}

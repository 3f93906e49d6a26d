// Keys, buttons and labels a host defines with DECUDK, the host-macros gate
// and the Actions a host may never run.
#include "keysession.h"

#include <Qt>

namespace {

std::string text(Handle h)
{
    return h ? std::string(reinterpret_cast<const char*>(hptr(h))) : std::string("<none>");
}

// The literal bytes of a host macro (after its header).
std::string literals(Handle h)
{
    if (!h)
        return "<none>";
    std::string r;
    const uint8_t* p = hptr(h);
    EXPECT_EQ((uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]), kHostMacroHeader);
    for (size_t i = 4; i + 1 < gethandlesize(h); i += 2)
        r += p[i] == ' ' ? std::string(1, char(p[i + 1])) : "!" + std::string(1, char(p[i])) + char(p[i + 1]);
    return r;
}

} // namespace

struct HostKeys : KeySession {
    KeyOutputState* k = nullptr;
    void SetUp() override
    {
        KeySession::SetUp();
        vtscreen(s);
        k = &s->term.keys;
    }
    void feed(const std::string& bytes) { vt100str(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
};

TEST_F(HostKeys, DefinitionsByMode)
{
    // Clear the PF keys first, then F6 sends ABC.
    k->pfmacros[0] = newhandle(4);
    feed("\x1bP0;1|17/414243\x1b\\");
    EXPECT_EQ(k->pfmacros[0], nullptr);
    EXPECT_EQ(literals(k->pfmacros[5]), "ABC");
    EXPECT_EQ(press(Qt::Key_F6, 0, ""), "ABC");
    // A button with a title.
    feed("\x1bP1;2|1/48656C6C6F?4869\x1b\\");
    EXPECT_EQ(text(k->buttontitles[0]), "Hello");
    EXPECT_EQ(literals(k->buttonmacros[0]), "Hi");
    // Mode 0: a title made from the slot, and the PF key gets its own copy.
    feed("\x1bP1;0|2/4142\x1b\\");
    EXPECT_EQ(text(k->buttontitles[1]), "F2");
    EXPECT_EQ(literals(k->pfmacros[1]), "AB");
    EXPECT_NE(k->pfmacros[1], k->buttonmacros[1]);
    // Literal data: no function-key translation of the key number.
    feed("\x1bP1;1;1|11/abc\x1b\\");
    EXPECT_EQ(literals(k->pfmacros[10]), "abc");
    EXPECT_EQ(k->pfmacros[0], nullptr) << "not F1";
    // A key label, and a definition without a key number.
    feed("\x1bP1;2|101/5A\x1b\\");
    EXPECT_EQ(literals(k->labelmacros[0]), "Z");
    feed("\x1bP1;0|/4142\x1b\\");
    EXPECT_EQ(k->buttonmacros[255], nullptr);
    // Several definitions, an unpaired digit dropped, non-digits skipped.
    feed("\x1bP1;1|12/4;13/4g1\x1b\\");
    EXPECT_EQ(literals(k->pfmacros[1]), "");
    EXPECT_EQ(literals(k->pfmacros[2]), "A");
}

TEST_F(HostKeys, StringsEndAbandonAndStayBounded)
{
    // ESC inside literal data stays with the byte after it; ESC \ ends the string.
    feed("\x1bP1;1;1|12/a\x1bxb\x1b\\");
    EXPECT_EQ(literals(k->pfmacros[11]), "a\x1bxb");
    // CAN and SUB abandon the string: nothing is defined.
    feed("\x1bP1;1;1|13/abc\x18");
    feed("\x1bP1;1;1|14/abc\x1a");
    EXPECT_EQ(k->pfmacros[12], nullptr);
    EXPECT_EQ(k->pfmacros[13], nullptr);
    EXPECT_EQ(k->udkstring, nullptr);
    // A string past 64 KiB is dropped whole and the rest swallowed to ST.
    std::string big = "\x1bP1;1;1|15/" + std::string(70000, 'x') + "\x1b\\after";
    feed(big);
    EXPECT_EQ(k->pfmacros[14], nullptr);
    EXPECT_EQ(k->udkstring, nullptr);
    EXPECT_EQ(row(0).substr(0, 5), "after");
    // CSI ... | is a DECUDK string too.
    feed("\x1b[1;1;1|16/q\x1b\\");
    EXPECT_EQ(literals(k->pfmacros[15]), "q");
}

TEST_F(HostKeys, ActionTextOnlyWhileTheHostMayRunMacros)
{
    // P4 set: action text, taken as text while hostmacros is off.
    feed("\x1bP1;1;1;1|12/!D\\002\x1b\\");
    EXPECT_EQ(literals(k->pfmacros[11]), "!D\\002");
    k->hostmacros = 1;
    feed("\x1bP1;1;1;1|12/!D\\002\x1b\\");
    EXPECT_EQ(literals(k->pfmacros[11]), "!D\x02");
    // Mode 4 runs at once only with hostmacros; mode 3 opens only web and mail links.
    k->hostmacros = 0;
    feed("\x1bP1;4;1|1/run\x1b\\");
    token_service();
    EXPECT_EQ(take(), "");
    feed("\x1bP1;3;1|1/http://example.org\x1b\\");
    EXPECT_EQ(k->udkurls, nullptr);
    k->hostmacros = 1;
    s->term.line25.line25text[0] = 0;
    feed("\x1bP1;4;1|1/run\x1b\\");
    token_service();
    EXPECT_EQ(take(), "run");
    EXPECT_NE(std::string(s->term.line25.line25text).find("host macros are on"), std::string::npos)
        << "a setting a document may carry says what it let the host do";
    feed("\x1bP1;3;1|1/file:///etc/passwd;2/http://example.org/a b\x1b\\");
    EXPECT_EQ(k->udkurls, nullptr);
    feed("\x1bP1;3;1|1/https://example.org/x\x1b\\");
    ASSERT_NE(k->udkurls, nullptr);
    token_service(); // asks; nothing opens without the user's yes
    EXPECT_EQ(k->udkurls, nullptr);
}

TEST_F(HostKeys, AHostMayNotRunWhatOnlyTheUserMay)
{
    k->hostmacros = 1;
    // Every class a host must never reach, as it would arrive from a key the host defined.
    const Action forbidden[] = {{5, 3},     {'m', 5},   {'F', 'N'}, {'F', 'v'}, {'f', 'U'}, {'f', 'F'}, {'t', 'p'},
                                {'t', 'u'}, {'C', 'U'}, {'C', 'b'}, {'E', 'V'}, {'E', 'v'}, {'W', 'S'}, {'W', '>'},
                                {'w', 1},   {'Q', 'S'}, {'R', 'a'}, {'$', 1},   {0xA2, 1},  {'-', ' '}};
    for (Action a : forbidden) {
        s->term.line25.line25text[0] = 0;
        {
            OriginScope host(kOriginHost);
            ASSERT_EQ(putaction(a.cls, a.value), 0);
        }
        token_service();
        EXPECT_NE(std::string(s->term.line25.line25text).find("host"), std::string::npos)
            << "class " << int(a.cls) << " value " << int(a.value) << " was not refused";
    }
    EXPECT_EQ(tokenoff[' ' * 256 + 'a'], 0) << "the host disabled nothing";
    // The same keys from the user are carried out (a literal still goes out).
    {
        OriginScope host(kOriginHost);
        putaction(' ', 'k');
    }
    token_service();
    EXPECT_EQ(take(), "k");
}

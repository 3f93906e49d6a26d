// vttest on a pseudo-terminal against the VT interpreter.  Its output feeds
// vt100str (our replies to its reports go back to it) and, as an oracle,
// libvterm; each screen must match its snapshot under
// tests/fixtures/terminal/vttest/ and libvterm's screen, except where our
// behaviour deliberately differs (kDeliberate below).
// QUORVEL_UPDATE_VTTEST=1 rewrites the snapshots (check them by eye).
// The erase family (ED, EL, ECH, DECSED, DECSEL) no longer does a pending wrap
// first; it erases from the last column and leaves the wrap pending, as
// libvterm does.  No vttest screen erases with a wrap pending, so no snapshot
// changed with that: the second test below compares those cases directly.
#include "support/peers.h"

#include "core/session.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/vt.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;

// Screens on which our rules deliberately part from libvterm, and why.
const char kCols132[] = "DECCOLM: we switch to 132 columns; libvterm stays at 80";
const char kColsClear[] = "DECCOLM clears the screen; libvterm ignores it and keeps the last screen's text";
const char kVt52[] = "VT52 mode (DECANM reset) hands over to the H19 interpreter; libvterm has no VT52 mode";
const std::map<std::string, const char*> kDeliberate = {
    {"charsets-01", "DEL is shown as a glyph; the British set needs DECNRCM (mode 42); set 2 is DEC graphics"},
    {"cursor-02", kCols132},
    {"cursor-03", kColsClear},
    {"cursor-04", kCols132},
    {"doublesize-03", kCols132},
    {"doublesize-04", kCols132},
    {"doublesize-06", "rows that scroll in are single size; libvterm leaves the old double-height mark"},
    {"features-03", kCols132},
    {"features-05", kCols132},
    {"features-15", "DECRC restores the character sets, as DEC's do; libvterm 0.1.4 does not"},
    {"insdel-08", kCols132},
    {"insdel-09", kCols132},
    {"insdel-10", kCols132},
    {"insdel-11", kCols132},
    {"insdel-12", kCols132},
    {"insdel-13", kCols132},
    {"vt52-01", kVt52},
    {"vt52-02", kVt52},
    {"vt52-03", kVt52},
};

int masterfd = -1;
std::string pendingreply;

int32_t replybyte(uint8_t b)
{
    pendingreply.push_back(char(b));
    return 0;
}

int32_t replyflush()
{
    size_t done = 0;
    while (done < pendingreply.size()) {
        ssize_t n = write(masterfd, pendingreply.data() + done, pendingreply.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    pendingreply.clear();
    return 0;
}

// UTF-8 of one code point.
void pututf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// DEC Special Graphics 0x60-0x7E as Unicode (libvterm's mapping).
const uint16_t kDecGraphics[31] = {0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,
                                   0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,
                                   0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,
                                   0x2502, 0x2A7D, 0x2A7E, 0x03C0, 0x2260, 0x00A3, 0x00B7};
// Our VT font keeps those glyphs at 130-158, 163 and 183.
uint32_t vtfontglyph(uint8_t g)
{
    if (g >= 130 && g <= 158)
        return kDecGraphics[g - 130];
    if (g == 163)
        return kDecGraphics[29];
    if (g == 183)
        return kDecGraphics[30];
    return g;
}

char linechar(int attrline)
{
    static const char k[4] = {' ', 'w', 't', 'b'};
    return k[attrline & 3];
}

// Attribute letters per cell: bit 0 bold, 1 reverse, 2 underline, 3 blink; '.' none.
char attrchar(int bits)
{
    return bits ? "0123456789abcdef"[bits & 15] : '.';
}

// One screen as text: per row the line attribute, '|', the characters; rows
// with attributes are followed by a row of attribute digits; then the cursor.
struct Snapshot {
    std::vector<std::string> rows, attrs;
    int crow = 0, ccol = 0;
    bool reversescreen = false;
    std::string text() const
    {
        std::ostringstream o;
        if (reversescreen)
            o << "reverse screen\n";
        for (size_t r = 0; r < rows.size(); r++) {
            std::string row = rows[r];
            o << row << "\n";
            if (attrs[r].find_first_not_of('.', 2) != std::string::npos)
                o << attrs[r] << "\n";
        }
        o << "cursor " << crow << "," << ccol << "\n";
        return o.str();
    }
};

std::string rstrip(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string rstripdots(std::string s)
{
    while (s.size() > 2 && s.back() == '.')
        s.pop_back();
    return s;
}

Snapshot oursnapshot()
{
    Snapshot s;
    const ScreenBuffer& b = emdp->term.screen;
    for (int r = 0; r <= b.lastrow; r++) {
        const uint16_t* a = emrowattrs(b, r);
        const uint8_t* c = emrowchars(b, r);
        std::string row(1, linechar(a[0] >> 14));
        row += '|';
        std::string at = row;
        // The right half of a double-size line is not shown.
        const int width = (a[0] & kAttrLineMask) ? linelength / 2 : linelength;
        for (int col = 0; col < width; col++) {
            uint8_t g = c[col];
            uint32_t cp = (a[col] & kAttrVtFont) ? vtfontglyph(g) : g;
            if (cp == 0)
                cp = ' ';
            else if (cp == 0x7F)
                cp = 0x2421; // DEL shown as a glyph
            pututf8(row, cp);
            at += attrchar(a[col] & 0x0F);
        }
        s.rows.push_back(rstrip(row));
        s.attrs.push_back(rstripdots(at));
    }
    s.crow = ypos;
    s.ccol = xpos;
    s.reversescreen = emdp->term.screenreverse != 0;
    return s;
}

// libvterm reports a reversed screen (DECSCNM) in every cell; we keep it per screen.
bool vtermreverse = false;

int vtermprop(VTermProp prop, VTermValue* val, void*)
{
    if (prop == VTERM_PROP_REVERSE)
        vtermreverse = val->boolean;
    return 1;
}

Snapshot vtermsnapshot(VTerm* vt)
{
    Snapshot s;
    VTermScreen* scr = vterm_obtain_screen(vt);
    VTermState* st = vterm_obtain_state(vt);
    int rows, cols;
    vterm_get_size(vt, &rows, &cols);
    for (int r = 0; r < rows; r++) {
        const VTermLineInfo* li = vterm_state_get_lineinfo(st, r);
        int line = li->doublewidth ? (li->doubleheight ? 1 + li->doubleheight : 1) : 0;
        std::string row(1, linechar(line));
        row += '|';
        std::string at = row;
        int width = li->doublewidth ? cols / 2 : cols;
        for (int c = 0; c < width; c++) {
            VTermScreenCell cell;
            vterm_screen_get_cell(scr, VTermPos{r, c}, &cell);
            uint32_t cp = cell.chars[0] ? cell.chars[0] : ' ';
            pututf8(row, cp);
            int bits = (cell.attrs.bold ? 1 : 0) | ((cell.attrs.reverse != vtermreverse) ? 2 : 0) |
                (cell.attrs.underline ? 4 : 0) | (cell.attrs.blink ? 8 : 0);
            at += attrchar(bits);
        }
        s.rows.push_back(rstrip(row));
        s.attrs.push_back(rstripdots(at));
    }
    VTermPos pos;
    vterm_state_get_cursorpos(st, &pos);
    s.crow = pos.row;
    s.ccol = pos.col;
    s.reversescreen = vtermreverse;
    return s;
}

void discard(const char*, size_t, void*) { }

// A VT100 session with a 24 x 80 screen, replies collected for the pty.
std::unique_ptr<SessionRecord> makevtsession()
{
    auto s = std::make_unique<SessionRecord>();
    emdp = s.get();
    s->term.screen.screenrows = kRows;
    s->term.vtfont = 1;              // the program's VT font, other than the text font
    s->settings.outputtranslate = 1; // as with the default translate table
    linelength = kCols;
    setcolormask();
    EXPECT_EQ(vt100reset(), 0);
    mode = kModeVt;
    vtmode = kVtGround;
    s->term.input.str = vt100str;
    s->term.input.chr = vt100;
    s->transport.putbyte = replybyte;
    s->transport.flush = replyflush;
    return s;
}

struct VttestRun {
    std::unique_ptr<SessionRecord> session;
    pid_t pid = -1;
    VTerm* vt = nullptr;
    std::string fixturedir;
    bool update = false;
    std::vector<std::string> failures;

    ~VttestRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (masterfd >= 0)
            close(masterfd);
        masterfd = -1;
        if (vt)
            vterm_free(vt);
        if (session)
            ascii_free(session.get());
        emdp = nullptr;
    }

    // Feeds vttest's output to both emulators until it has been quiet for a
    // while; the first output may take `firstms` to come.
    void pump(int quietms = 120, int maxms = 4000, int firstms = -1)
    {
        auto start = std::chrono::steady_clock::now();
        uint8_t buf[4096];
        for (bool first = true;; first = false) {
            pollfd p{masterfd, POLLIN, 0};
            int r = poll(&p, 1, first && firstms > quietms ? firstms : quietms);
            if (r <= 0)
                return;
            ssize_t n = read(masterfd, buf, sizeof buf);
            if (n <= 0)
                return;
            (emdp->term.input.str)(buf, size_t(n));
            vterm_input_write(vt, reinterpret_cast<const char*>(buf), size_t(n));
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(maxms))
                return;
        }
    }

    // vttest waits for a key when the cursor stands right after its prompt.
    bool waitingforkey()
    {
        const ScreenBuffer& b = emdp->term.screen;
        const std::string before(reinterpret_cast<const char*>(emrowchars(b, ypos)), xpos);
        return before.find("Push <RETURN>") != std::string::npos ||
            before.find("Enter choice number") != std::string::npos;
    }

    // Some replies vttest reads until it times out, so the screen is done
    // only when the prompt is up (or after a generous limit).  After a key
    // the old screen's prompt is still up until vttest answers, which a
    // loaded machine can delay: its answer is waited for first.
    void settle(int firstquietms, bool answer = false)
    {
        auto start = std::chrono::steady_clock::now();
        pump(firstquietms, 4000, answer ? 30000 : -1);
        while (!waitingforkey() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            pump();
    }

    void keys(const std::string& k)
    {
        ASSERT_EQ(write(masterfd, k.data(), k.size()), ssize_t(k.size()));
        settle(120, true);
    }

    bool showing(const char* text)
    {
        const ScreenBuffer& b = emdp->term.screen;
        return std::string(reinterpret_cast<const char*>(emscreenlinear(emdp)), size_t(b.screencells)).find(text) !=
            std::string::npos;
    }

    void check(const std::string& name)
    {
        const std::string ours = oursnapshot().text();
        const std::string path = fixturedir + "/" + name + ".txt";
        if (update) {
            std::ofstream(path) << ours;
        } else {
            std::ifstream in(path);
            std::stringstream want;
            want << in.rdbuf();
            if (!in)
                failures.push_back(name + ": snapshot " + path + " is missing");
            else if (want.str() != ours)
                failures.push_back(name + ": screen differs from its snapshot:\n" + ours);
        }
        if (!kDeliberate.count(name)) {
            const std::string theirs = vtermsnapshot(vt).text();
            if (theirs != ours)
                failures.push_back(name + ": differs from libvterm:\n--- ours\n" + ours + "--- libvterm\n" + theirs);
        }
    }

    // Each screen of a menu entry in turn, until the menu shows again.
    void walk(const std::string& choice, const std::string& prefix, const char* menuprompt, int maxscreens)
    {
        keys(choice + "\r");
        for (int k = 1; k <= maxscreens && !showing(menuprompt); k++) {
            char n[16];
            snprintf(n, sizeof n, "-%02d", k);
            check(prefix + n);
            keys("\r");
        }
        if (!showing(menuprompt))
            failures.push_back(prefix + ": the menu did not come back");
    }
};

const char kMainPrompt[] = "Enter choice number (0 - 12)";
const char kReportsPrompt[] = "Enter choice number (0 - 7)";

} // namespace

TEST(Vttest, MenusMatchSnapshotsAndLibvterm)
{
    REQUIRE_PEER("vttest", "vttest");
    VttestRun run;
    run.fixturedir = testpeers::sourcedir() + "/tests/fixtures/terminal/vttest";
    run.update = getenv("QUORVEL_UPDATE_VTTEST") != nullptr;
    run.session = makevtsession();

    run.vt = vterm_new(kRows, kCols);
    vterm_set_utf8(run.vt, 0);
    vterm_output_set_callback(run.vt, discard, nullptr);
    static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, vtermprop,
                                                   nullptr, nullptr, nullptr, nullptr};
    vterm_screen_set_callbacks(vterm_obtain_screen(run.vt), &callbacks, nullptr);
    vterm_screen_reset(vterm_obtain_screen(run.vt), 1);

    winsize ws{kRows, kCols, 0, 0};
    run.pid = forkpty(&masterfd, nullptr, nullptr, &ws);
    ASSERT_GE(run.pid, 0);
    if (run.pid == 0) {
        setenv("TERM", "vt100", 1);
        execlp("vttest", "vttest", static_cast<char*>(nullptr));
        _exit(127);
    }
    run.settle(400);
    ASSERT_TRUE(run.showing(kMainPrompt)) << oursnapshot().text();
    run.check("menu");

    run.walk("1", "cursor", kMainPrompt, 10);
    run.walk("2", "features", kMainPrompt, 20);
    run.walk("3", "charsets", kMainPrompt, 6);
    run.walk("4", "doublesize", kMainPrompt, 10);
    run.walk("8", "insdel", kMainPrompt, 20);
    run.walk("7", "vt52", kMainPrompt, 6);

    run.keys("6\r");
    run.check("reports");
    run.walk("3", "reports-dsr", kReportsPrompt, 3);
    run.walk("4", "reports-da", kReportsPrompt, 3);
    run.walk("5", "reports-da2", kReportsPrompt, 3);
    run.walk("7", "reports-reqtparm", kReportsPrompt, 3);
    run.keys("0\r");

    for (const std::string& f : run.failures)
        ADD_FAILURE() << f;
}

// A full line, then each erase, then a new line or one more character: the
// erase neither wraps first nor cancels the pending wrap, as in libvterm.
TEST(Vttest, ErasesWithAWrapPendingMatchLibvterm)
{
    const char* erases[] = {"\e[K", "\e[1K", "\e[2K", "\e[J", "\e[1J", "\e[2J", "\e[X", "\e[3X", "\e[?K", "\e[?J"};
    for (const char* erase : erases) {
        for (const char* after : {"\r\ny", "y"}) {
            const std::string bytes = "\e[?7h" + std::string(79, '0') + "Z" + erase + after;
            auto session = makevtsession();
            vt100str(reinterpret_cast<const uint8_t*>(bytes.data()), int16_t(bytes.size()));
            const std::string ours = oursnapshot().text();
            ascii_free(session.get());
            emdp = nullptr;

            VTerm* vt = vterm_new(kRows, kCols);
            vterm_set_utf8(vt, 0);
            vterm_output_set_callback(vt, discard, nullptr);
            vterm_screen_reset(vterm_obtain_screen(vt), 1);
            vterm_input_write(vt, bytes.data(), bytes.size());
            const std::string theirs = vtermsnapshot(vt).text();
            vterm_free(vt);
            EXPECT_EQ(ours, theirs) << "erase ESC" << (erase + 1) << (after[0] == '\r' ? " then CR LF" : "");
        }
    }
}

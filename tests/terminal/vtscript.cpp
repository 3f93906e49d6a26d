// Runs the byte scripts in tests/fixtures/terminal/*.vts against a session
// built by hand: each script pushes host bytes and checks the cursor, cells,
// attributes, row marks and the bytes sent back.  The format is described in
// tests/terminal/README.md.
#include "terminal/h19.h"
#include "terminal/keyout.h"
#include "terminal/vt.h"
#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bytes the terminal sends to the host collect here until ?sent compares and empties them.
// Session::start also clears it, so a script never sees replies from an earlier session.
std::string sent;

int32_t capturebyte(uint8_t b)
{
    sent.push_back(char(b));
    return 0;
}

// Scripts reach this counter as the field "flushes", so they can set it to 0 as well as check it.
int32_t flushcount = 0;
int32_t countflush()
{
    flushcount++;
    return 0;
}

// A named number in the session that scripts may set and check.
struct Field {
    // Values pass through long in both directions, so one table can serve members of different
    // integer types. The name is the word a script writes before the equals sign.
    const char* name;
    std::function<long()> get;
    std::function<void(long)> set;
};

// Builds both accessors from one expression. The lambdas capture nothing and look emdp up when
// they are called, so the table stays usable after a reset has replaced the session record.
#define FIELD(n, expr)                                                         \
    Field                                                                      \
    {                                                                          \
        n, [] { return long(expr); }, [](long v) { expr = decltype(expr)(v); } \
    }

// One entry here makes a name available to "set", "reset" and "?" alike. Some names differ from
// the member behind them: "localecho" is settings.echomode, and "rows" is the live screen's row
// count while "sessionrows" is the one in the settings.
const std::vector<Field>& fields()
{
    static const std::vector<Field> table = {
        FIELD("vt100wrap", emdp->settings.vt100wrap),
        FIELD("vtapplechars", emdp->settings.vtapplechars),
        FIELD("vtbswraps", emdp->settings.vtbswraps),
        FIELD("vtaddcr", emdp->settings.vtaddcr),
        FIELD("vtaddnewline", emdp->settings.vtaddnewline),
        FIELD("logerase", emdp->settings.logerase),
        FIELD("nvtkeypad", emdp->settings.nvtkeypad),
        FIELD("ZAutoReceive", emdp->settings.ZAutoReceive),
        FIELD("ba_bs", emdp->settings.ba_bs),
        FIELD("vtprinteject", emdp->settings.vtprinteject),
        FIELD("ibm_keymode", emdp->ibm_keymode),
        FIELD("pcansi", emdp->term.pcansi),
        FIELD("colour16", emdp->term.colour16),
        FIELD("ansicolor", emdp->term.ansicolor),
        FIELD("bcemode", emdp->term.bcemode),
        FIELD("scoflags", emdp->term.scoflags),
        FIELD("sconormal", emdp->term.sconormal),
        FIELD("scoreverse", emdp->term.scoreverse),
        FIELD("blinking", emdp->term.blinking),
        FIELD("fontmask", emdp->term.fontmask),
        FIELD("macfont", emdp->term.macfont),
        FIELD("textfont", emdp->term.textfont),
        FIELD("vtfont", emdp->term.vtfont),
        FIELD("os8font", emdp->term.os8font),
        FIELD("nrcmode", emdp->term.nrcmode),
        FIELD("erasemode", emdp->term.erasemode),
        FIELD("originmode", emdp->term.originmode),
        FIELD("newlinemode", emdp->term.newlinemode),
        FIELD("keypadappl", emdp->term.keypadappl),
        FIELD("cursorkeyfinal", emdp->term.cursorkeyfinal),
        FIELD("csi8bit", emdp->term.csi8bit),
        FIELD("vtleds", emdp->term.vtleds),
        FIELD("cursorhidden", emdp->term.cursorhidden),
        FIELD("autorepeatoff", emdp->term.autorepeatoff),
        FIELD("localecho", emdp->settings.echomode),
        FIELD("statusflags", emdp->term.statusflags),
        FIELD("screenreverse", emdp->term.screenreverse),
        FIELD("printscreenpage", emdp->term.printscreenpage),
        FIELD("printfullscreen", emdp->term.printfullscreen),
        FIELD("vtdisplayctl", emdp->term.vtdisplayctl),
        FIELD("glshift", emdp->term.glshift),
        FIELD("singleshift", emdp->term.singleshift),
        FIELD("g0", emdp->term.gsets[0]),
        FIELD("g1", emdp->term.gsets[1]),
        FIELD("g2", emdp->term.gsets[2]),
        FIELD("g3", emdp->term.gsets[3]),
        FIELD("charsetGL", charsetGL),
        FIELD("charsetGR", charsetGR),
        FIELD("vtmode", vtmode),
        FIELD("mode", mode),
        FIELD("inserton", inserton),
        FIELD("wrap_around", wrap_around),
        FIELD("wrapped", wrapped),
        FIELD("attrib", attrib),
        FIELD("modflg", modflg),
        FIELD("linelength", linelength),
        FIELD("rows", emdp->term.screen.screenrows),
        FIELD("sessionrows", emdp->settings.screenrows),
        FIELD("sessioncols", emdp->settings.screencols),
        FIELD("customrows", emdp->settings.olinecount),
        FIELD("customcols", emdp->settings.olinelength),
        FIELD("scrolltop", emdp->term.screen.scrolltop),
        FIELD("scrollbottom", emdp->term.screen.scrollbottom),
        FIELD("flushes", flushcount),
        FIELD("termtype", emdp->term.termtype),
        FIELD("outputtranslate", emdp->settings.outputtranslate),
        FIELD("printctl", emdp->term.printctl),
        FIELD("autoprint", emdp->term.autoprint),
    };
    return table;
}

// Exact match, first entry wins. The pointer stays valid because the table is static, and nullptr
// is what callers turn into an "unknown field" message.
const Field* findfield(const std::string& name)
{
    for (const Field& f : fields())
        if (name == f.name)
            return &f;
    return nullptr;
}

// Decodes \e \r \n \t \b \0 \\ \" \xHH and strips one pair of enclosing quotes.
std::string unescape(std::string s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        const char e = s[++i];
        switch (e) {
        case 'e':
            out.push_back('\x1b');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case '0':
            // One NUL and no octal reading: \033 gives NUL followed by the characters 33, so an
            // escape byte has to be written \e or \x1b.
            out.push_back('\0');
            break;
        case 'x':
            // Takes up to two hex digits: \x1b[ gives the byte 0x1B and then a bracket. The index
            // moves to the second digit and the loop's own step goes past it. Text that does not
            // start with a hex digit makes stoi throw.
            out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
            break;
        default:
            out.push_back(e);
            break;
        }
    }
    return out;
}

// Makes text printable for failure messages. The backslash is written in hex too, as \x5c, so a
// \x1b in a message can only mean the byte itself. The loop variable is unsigned, so bytes from
// 0x80 up print as two digits instead of a sign-extended number.
std::string visible(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(char(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Owns the record that the global emdp points to. The emulator also keeps state in globals outside
// the record, so only one Session can be in use at a time.
struct Session {
    std::unique_ptr<SessionRecord> rec;

    void release()
    {
        // ftrecovermem is given no record, so emdp has to name this one before the call. The
        // record itself stays alive here; start replaces it or the destructor frees it.
        emdp = rec.get();
        ftrecovermem(); // what a ZMODEM start on the screen set up
        ascii_free(rec.get());
        keyoutfree(rec.get()); // the keys the host defined
    }

    void start(uint16_t rows, uint16_t cols)
    {
        // The old session has to be cleaned up while its record still exists, since the assignment
        // below destroys it.
        if (rec)
            release();
        rec = std::make_unique<SessionRecord>();
        emdp = rec.get();
        // Replies and flushes end in this program instead of a connection.
        rec->transport.putbyte = capturebyte;
        rec->transport.flush = countflush;
        rec->term.input.str = vt100str;
        rec->term.input.chr = vt100;
        sent.clear();
        flushcount = 0;
        // These globals are not part of the new record and would keep what the previous script or
        // reset left in them.
        vtmode = 0;
        wrapped = 0;
        wrap_around = 1;
        translateoutput = nullptr;
        charsetGL = charsetGR = 0;
        setcolormask();
        // The size must be in place before vt100reset, which makes the screen.
        rec->term.screen.screenrows = rows;
        linelength = cols;
        // Without a screen no later check could run, so this throws and ends the test instead of
        // returning an error text.
        if (vt100reset() != 0)
            throw std::runtime_error("the screen could not be made");
    }

    ~Session()
    {
        // rec is null if start never ran. Clearing emdp keeps it from pointing at the record,
        // which is freed right after this body.
        if (rec)
            release();
        emdp = nullptr;
    }
};

// Words separated by spaces; a word in double quotes may hold spaces.
std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            i++;
            continue;
        }
        size_t j = i;
        // A quoted word keeps its quotes and escapes, which unescape deals with later: "a b" 0x10
        // gives two words, the first still in quotes. The scan skips the character after a
        // backslash, so \" does not end the word.
        if (s[i] == '"') {
            for (j = i + 1; j < s.size() && s[j] != '"'; j++)
                if (s[j] == '\\')
                    j++;
            // Steps past the closing quote. With no closing quote the scan has already reached the
            // end or gone beyond it, and min brings it back to the text's length.
            j = std::min(j + 1, s.size());
        } else {
            while (j < s.size() && s[j] != ' ')
                j++;
        }
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// "R,C" or "R" into numbers.
std::vector<long> numbers(const std::string& s)
{
    std::vector<long> out;
    std::stringstream in(s);
    std::string part;
    // Base 0 accepts 0x1F as well as decimal, and reads a leading zero as octal, so 010 is 8.
    // Empty text gives an empty list, on which the callers' at() throws.
    while (std::getline(in, part, ','))
        out.push_back(std::strtol(part.c_str(), nullptr, 0));
    return out;
}

std::string rowtext(int row)
{
    const ScreenBuffer& s = emdp->term.screen;
    // The row is a plain run of cells with no terminator, so the length comes from linelength. NUL
    // cells then count as blanks, which lets a script ignore whether a cell was never written or
    // holds a space.
    std::string text(reinterpret_cast<const char*>(emrowchars(s, row)), linelength);
    std::replace(text.begin(), text.end(), '\0', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Rows given as "1,3-5" (or "none").
std::vector<int> rowset(const std::string& s)
{
    std::vector<int> rows;
    if (s == "none")
        return rows;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        // "1,3-5" gives 1, 3, 4, 5. ?changed compares this with a list built in ascending order,
        // so a script has to name its rows in that order and each only once.
        const size_t dash = part.find('-');
        const int a = std::stoi(part.substr(0, dash));
        const int b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
        for (int r = a; r <= b; r++)
            rows.push_back(r);
    }
    return rows;
}

void push(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The handler is read from the session on each call, so a reset with input=h19 redirects the
    // pushes that follow. The bytes go over in a single call, as one buffer from the host would.
    if (emdp->term.input.str)
        emdp->term.input.str(p, bytes.size());
}

// Applies name=value words to the session.
std::string setfields(std::istringstream& in)
{
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        const Field* f = eq == std::string::npos ? nullptr : findfield(word.substr(0, eq));
        if (!f)
            return "unknown field in '" + word + "'";
        // Words take effect from left to right. An unknown name stops the loop, but the fields set
        // before it keep their new values.
        f->set(std::strtol(word.c_str() + eq + 1, nullptr, 0));
    }
    // Some of the fields concern colour, so the mask is worked out again once all the words are
    // applied.
    setcolormask();
    return "";
}

// Runs one script line; returns "" or what went wrong.
std::string runline(Session& session, const std::string& line)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string rest;
    std::getline(in, rest);
    // Only the blanks before the argument go. Spaces inside it and at its end stay, because push
    // and ?row need the exact text.
    rest.erase(0, rest.find_first_not_of(' '));
    std::istringstream args(rest);

    if (cmd == "reset") {
        uint16_t rows = 24, cols = 80;
        std::string word, others;
        bool h19type = false;
        while (args >> word) {
            if (word == "input=h19")
                h19type = true;
            else if (word.rfind("rows=", 0) == 0)
                rows = uint16_t(std::stoi(word.substr(5)));
            else if (word.rfind("cols=", 0) == 0)
                cols = uint16_t(std::stoi(word.substr(5)));
            else
                others += word + " ";
        }
        // The size is needed to build the session, while the remaining fields can only be set once
        // the new record exists. That is why the loop above sorts the words instead of applying
        // them as they come.
        session.start(rows, cols);
        std::istringstream more(others);
        const std::string err = setfields(more);
        // Settings read by the reset take effect through a second one.
        if (err.empty() && !others.empty())
            vt100reset();
        // Comes after both VT100 resets, so neither of them runs over the H19 handlers and mode.
        if (h19type) {
            // An H19 session: its own interpreter and terminal type.
            emdp->term.termtype = kTermTypeH19;
            h19init();
            emdp->term.input.str = h19str;
            emdp->term.input.chr = h19;
            mode = kH19Ground;
        }
        return err;
    }
    // Unlike the same words after "reset", these change the running session and no reset follows.
    if (cmd == "set")
        return setfields(args);
    if (cmd == "push") {
        push(unescape(rest));
        return "";
    }
    if (cmd == "pushrep") {
        // pushrep N bytes: the bytes N times, in one buffer
        std::string count;
        args >> count;
        std::string bytes;
        std::getline(args, bytes);
        // Leading blanks are dropped, so a pattern that starts with a space needs quotes: pushrep
        // 80 " " sends 80 spaces.
        bytes.erase(0, bytes.find_first_not_of(' '));
        const std::string one = unescape(bytes);
        std::string all;
        for (long i = std::stol(count); i > 0; i--)
            all += one;
        push(all);
        return "";
    }
    // Clears the row marks and modflg together, so the next ?changed reports just what later
    // pushes touched.
    if (cmd == "clearmarks") {
        modflg = 0;
        std::fill(std::begin(emdp->term.screen.rowchanged), std::end(emdp->term.screen.rowchanged), 0);
        return "";
    }
    if (cmd == "resize") {
        const auto n = numbers(rest);
        // The first two numbers go to setvtsize in the order written, and the third is the result
        // it must return. A line with fewer than three numbers throws.
        const int32_t r = setvtsize(uint16_t(n.at(0)), uint16_t(n.at(1)));
        return r == n.at(2) ? "" : "setvtsize gave " + std::to_string(r);
    }
    if (cmd == "?cursor") {
        const auto n = numbers(rest);
        if (ypos == n.at(0) && xpos == n.at(1))
            return "";
        return "cursor is " + std::to_string(ypos) + "," + std::to_string(xpos);
    }
    if (cmd == "?row") {
        // ?row R text: the text is everything after one space, trailing blanks dropped
        const size_t space = rest.find(' ');
        const std::string where = rest.substr(0, space);
        const std::string want = space == std::string::npos ? "" : rest.substr(space + 1);
        const std::string got = rowtext(int(numbers(where).at(0)));
        // Only the screen's text has lost its trailing blanks. Expected text that ends in a space
        // can therefore never match.
        const std::string expected = unescape(want);
        return got == expected ? "" : "row is \"" + visible(got) + "\"";
    }
    if (cmd == "?cell" || cmd == "?attr") {
        // ?cell R,C "x" [0xATTR]   ?attr R,C[-C2] 0xATTR
        const std::vector<std::string> w = words(rest);
        const std::string where = w.at(0);
        const size_t dash = where.find('-');
        const auto n = numbers(where.substr(0, dash));
        // For 3,5-9 the part before the dash gives row 3 and column 5, and the last column is 9,
        // included. Without a dash the single column is checked.
        const long last = dash == std::string::npos ? n.at(1) : std::stol(where.substr(dash + 1));
        // The attribute is optional for ?cell, and an empty word skips that check below. For ?attr
        // it is required, and at() throws if it is left out.
        const std::string attrword = cmd == "?cell" ? (w.size() > 2 ? w[2] : "") : w.at(1);
        for (long col = n.at(1); col <= last; col++) {
            const int32_t row = int32_t(n.at(0));
            const uint8_t ch = emrowchars(emdp->term.screen, row)[col];
            const uint16_t at = emrowattrs(emdp->term.screen, row)[col];
            if (cmd == "?cell" && std::string(1, char(ch)) != unescape(w.at(1)))
                return "cell " + std::to_string(col) + " holds \"" + visible(std::string(1, char(ch))) + "\"";
            if (!attrword.empty() && at != std::strtol(attrword.c_str(), nullptr, 0)) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "attribute at column %ld is 0x%04x", col, at);
                return buf;
            }
        }
        return "";
    }
    if (cmd == "?sent") {
        const std::string want = unescape(rest);
        const std::string got = sent;
        // Emptied whether or not the check passes, so one mismatch does not spill into the next
        // ?sent. With no argument the command checks that nothing was sent.
        sent.clear();
        return got == want ? "" : "sent \"" + visible(got) + "\"";
    }
    if (cmd == "?spool") {
        const std::string want = unescape(rest);
        std::vector<uint8_t>& spool = emdp->term.printer.spool;
        const std::string got(spool.begin(), spool.end());
        // The spool is used up by the check in the same way as the sent bytes.
        spool.clear();
        return got == want ? "" : "spooled \"" + visible(got) + "\"";
    }
    if (cmd == "?changed") {
        const std::vector<int> want = rowset(rest);
        std::vector<int> got;
        for (int r = 0; r <= emdp->term.screen.lastrow; r++)
            if (emdp->term.screen.rowchanged[r])
                got.push_back(r);
        // When rows are expected, bit 0 of modflg must be set too: the right rows with modflg at 2
        // still fail. For "none" the flag is not looked at.
        if (got == want && (!want.empty() ? (modflg & 1) : true))
            return "";
        std::string list;
        for (int r : got)
            list += std::to_string(r) + " ";
        return "changed rows: " + list + "modflg " + std::to_string(modflg);
    }
    if (cmd == "?tabs") {
        std::vector<long> got;
        // Columns count from 0 and are collected in ascending order, so the script must list them
        // that way.
        for (int c = 0; c < linelength; c++)
            if (emdp->term.screen.tabstops[c])
                got.push_back(c);
        const std::vector<long> want = rest == "none" ? std::vector<long>{} : numbers(rest);
        return got == want ? "" : "tab stops differ (" + std::to_string(got.size()) + " set)";
    }
    if (cmd == "?") {
        std::string word;
        while (args >> word) {
            const size_t eq = word.find('=');
            const Field* f = eq == std::string::npos ? nullptr : findfield(word.substr(0, eq));
            if (!f)
                return "unknown field in '" + word + "'";
            const long want = std::strtol(word.c_str() + eq + 1, nullptr, 0);
            // Compares as long, so a signed field holding -1 matches -1 and not 0xFF. The first
            // mismatch ends the line, and later words go unchecked.
            if (f->get() != want) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "%s is %ld (0x%lx)", f->name, f->get(), f->get());
                return buf;
            }
        }
        return "";
    }
    // A misspelt command counts as a failure, so it cannot pass unnoticed.
    return "unknown command '" + cmd + "'";
}

std::vector<std::string> scripts()
{
    std::vector<std::string> names;
    const std::filesystem::path dir = std::filesystem::path(QUORVEL_SOURCE_DIR) / "tests/fixtures/terminal";
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".vts")
            names.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting keeps the order of the tests the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

class VtScript : public ::testing::TestWithParam<std::string> { };

// One session lasts for the whole script, so each line sees what the earlier ones left. It starts
// at 24 by 80, which means a script needs "reset" only for another size, other settings or a clean
// start.
TEST_P(VtScript, Runs)
{
    const std::filesystem::path file = std::filesystem::path(QUORVEL_SOURCE_DIR) / "tests/fixtures/terminal" /
        (GetParam() + ".vts");
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    Session session;
    session.start(24, 80);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        // Lets scripts with CR LF line ends run; otherwise the CR would become part of the
        // argument.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const std::string err = runline(session, line.substr(start));
        // EXPECT lets the script go on after a failed line, so one run reports all the lines that
        // fail this way.
        EXPECT_EQ(err, "") << file.filename().string() << ":" << number << ": " << line;
    }
}

// The file's stem becomes the test's name, and GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Fixtures, VtScript, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace

// Tavel tn3270 and RIZI Telnet documents: read as text with the bounded
// reader, every value checked as the settings store checks its own records,
// then opened as sessions.
#include "app/sessions.h"
#include "app/import.h"

#include "app/documents.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "config/urls.h"
#include "dialogs/dialogs.h"
#include "menus/menus.h"
#include "core/session.h"
#include "platform/bytes.h"
#include "platform/files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// This set of blanks serves the line, word and key splitters alike, so they agree on where text
// ends. A NUL is not among them and stays in the text.
bool importblank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The file's bytes; false after the alert `failure`.
bool readimport(const uint8_t* name, int16_t vol, int32_t dir, std::string* out, const char* failure)
{
    char cname[64];
    ptocstr(name, cname, sizeof cname);
    FileSpec spec;
    // The tests run in this order because the path can only be built from a spec that makefsspec
    // has filled in; a refused name stops before the file system is asked.
    if (!docleafok(name) || makefsspec(vol, dir, cname, &spec) != noErr ||
        readwholefile(pathfromfsspec(spec), out, kMaxImportBytes) != noErr) {
        configerror(failure);
        return false;
    }
    return true;
}

// The lines of a file: the bytes up to each carriage return, then every blank
// that follows is skipped (blank lines and the next line's leading blanks).
// Lines longer than the limit are left out.
std::vector<std::string> importlines(const std::string& data)
{
    // Only a carriage return ends a line, so the line feed of a CR LF pair goes as a leading blank
    // of the next line. Every pass takes at least one byte, which ends the loop.
    std::vector<std::string> lines;
    ByteReader r = br_make(data);
    while (br_left(r)) {
        while (br_left(r) && importblank(br_u8at(r, br_pos(r))))
            br_skip(r, 1);
        std::string line;
        bool toolong = false;
        while (br_left(r)) {
            uint8_t c = br_u8(r);
            if (c == '\r')
                break;
            // The rest of an overlong line is still read up to its carriage return, so that its
            // tail is not taken for a line of its own.
            if (line.size() < kMaxImportLine)
                line.push_back(char(c));
            else
                toolong = true;
        }
        if (!line.empty() && !toolong)
            lines.push_back(line);
    }
    return lines;
}

// "%d" as atoi reads it, held inside the 32-bit range.
int32_t number(const std::string& text)
{
    // Text without a leading number gives 0 and anything after the digits is ignored: "24x" gives
    // 24. strtoll stops at the ends of its own range on overflow, so the clamps below also hold
    // for a very long row of digits.
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return 0;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return int32_t(v);
}

// Any number but zero counts as set, so "2" and "-1" give 1; a word such as "yes" has no digits
// and gives 0.
uint16_t flag(const std::string& text)
{
    return number(text) != 0 ? 1 : 0;
}

// The first word of a text.
std::string firstword(const std::string& text)
{
    size_t end = 0;
    while (end < text.size() && !importblank(uint8_t(text[end])))
        end++;
    return text.substr(0, end);
}

// Host text holds no control byte (a NUL would cut it to the local machine).
bool hosttextok(const std::string& text)
{
    // The casts matter where char is signed: bytes from 0x80 up would otherwise be negative and be
    // refused as control bytes. An empty text passes.
    for (char ch : text)
        if (uint8_t(ch) < 0x20 || uint8_t(ch) == 0x7F)
            return false;
    return true;
}

// A host text with its port: "host port", or the host alone.
std::string hostwithport(const std::string& host, const std::string& port)
{
    return port.empty() ? host : host + " " + port;
}

// The screen size of an imported document, as the settings store takes a stored one.
void checksize(SessionSettings& c)
{
    // Rows and columns fall back together, so a good value is not paired with a bad one. Each may
    // be in range and still fail on the product: 256 by 200 is 51200 cells, over 32000, and
    // becomes 24 by 80.
    if (c.olinecount < 1 || c.olinecount > 256 || c.olinelength < 1 || c.olinelength > 32000 ||
        uint32_t(c.olinecount) * c.olinelength > 32000) {
        c.olinecount = 24;
        c.olinelength = 80;
    }
    c.screenrows = c.olinecount;
    c.screencols = c.olinelength;
}

// The index of an exact screen size; any other size, 24 by 132 for one, gives 4. The size must
// have been through checksize first, since that may change it.
uint16_t modelindex(uint16_t rows, uint16_t cols)
{
    if (rows == 24 && cols == 80)
        return 0;
    if (rows == 32 && cols == 80)
        return 1;
    if (rows == 27 && cols == 132)
        return 2;
    if (rows == 43 && cols == 80)
        return 3;
    return 4;
}

// Opens the session a Tavel document described, or drops the record when it named no host.
int32_t opentavel(SessionRecord* s, std::string name, const std::string& host, const std::string& port)
{
    // Takes over the record from makestrippedsession, which leaves the settings file open. Both
    // early exits below therefore close the settings and release the record.
    SessionSettings& c = s->settings;
    checksize(c);
    c.ibm_type = modelindex(c.olinecount, c.olinelength);
    s->ibmmodelindex = c.ibm_type;
    s->usessl = c.usessl;
    // A document without a host is no error: nothing opens, no alert is shown and the result is 0.
    if (host.empty()) {
        closesettings();
        releaseconn(s, 0);
        return 0;
    }
    std::string text = hostwithport(host, port);
    if (!hosttextok(text)) {
        configerror(badaddress);
        closesettings();
        releaseconn(s, 0);
        return -1;
    }
    if (name.empty())
        name = importsessionname(text, ':');
    if (name.size() > 63)
        name.resize(63);
    return sess_opentavel(name.c_str(), text.c_str());
}

// Word n of the old form (index from 0), "" when the file has fewer.
std::vector<std::string> importwords(const std::string& data, size_t upto)
{
    // Gives the words themselves, at most upto + 1 of them: with 71, reading stops after w[71]. A
    // shorter file gives a shorter list, so callers test its size before they index it.
    std::vector<std::string> out;
    ByteReader r = br_make(data);
    while (br_left(r) && out.size() <= upto) {
        while (br_left(r) && importblank(br_u8at(r, br_pos(r))))
            br_skip(r, 1);
        std::string w;
        while (br_left(r) && !importblank(br_u8at(r, br_pos(r)))) {
            uint8_t c = br_u8(r);
            // A word is cut at 255 bytes but read to its end, which keeps the index of the words
            // after it right.
            if (w.size() < 255)
                w.push_back(char(c));
        }
        if (!w.empty())
            out.push_back(w);
    }
    return out;
}

// The old form starts with seven hexadecimal numbers.
bool oldtavelform(const std::string& data)
{
    // Text of the key=value form fails here early. In "encrypt=1" the "e" passes as the first
    // hexadecimal number, but the "n" after it cannot start a second one.
    size_t i = 0;
    for (int n = 0; n < 7; n++) {
        while (i < data.size() && importblank(uint8_t(data[i])))
            i++;
        if (i < data.size() && (data[i] == '+' || data[i] == '-'))
            i++;
        // The prefix is skipped only when a hexadecimal digit follows it; otherwise the "0" counts
        // as the number by itself.
        if (i + 1 < data.size() && data[i] == '0' && (data[i + 1] == 'x' || data[i + 1] == 'X') &&
            i + 2 < data.size() && std::isxdigit(uint8_t(data[i + 2])))
            i += 2;
        size_t start = i;
        while (i < data.size() && std::isxdigit(uint8_t(data[i])))
            i++;
        if (i == start)
            return false;
    }
    return true;
}

// Takes only the host and the name from the words, by position; all settings stay as
// makestrippedsession left them. The port argument is empty because the host text already carries
// the port.
int32_t tavelold(const std::string& data)
{
    SessionRecord* s = makestrippedsession(kConnTelnet);
    if (!s)
        return -1;
    std::vector<std::string> w = importwords(data, 71);
    std::string name, host;
    if (w.size() > 8) {
        name = importsessionname(w[8], ':');
        host = w[8];
        // "host:field:port" gives the host, a blank and the port.
        size_t first = host.find(':');
        // With "mvs:1:23" the colons are at 3 and 5, which gives "mvs 23". A host with fewer than
        // two colons stays as it is.
        size_t second = first == std::string::npos ? first : host.find(':', first + 1);
        if (second != std::string::npos)
            host = host.substr(0, first) + " " + host.substr(second + 1);
    }
    if (w.size() > 71)
        name = importsessionname(w[71], '_');
    return opentavel(s, name, host, "");
}

// Each known key writes straight over the defaults in the new record, so a key the file lacks
// keeps its default and a repeated key takes its last value.
int32_t taveltext(const std::string& data)
{
    SessionRecord* s = makestrippedsession(kConnTelnet);
    if (!s)
        return -1;
    SessionSettings& c = s->settings;
    std::string name, host, port;
    for (const std::string& text : importlines(data)) {
        ImportLine l;
        if (!splitimportline(text, &l))
            continue;
        // Most values use the first word, but host_name takes the whole value, so "mvs 23" keeps
        // its port. Keys tested with "== 0" are stored inverted: no_color=1 clears ocolor.
        const std::string& k = l.key;
        if (k == "window_title")
            name = importsessionname(l.word, ':');
        else if (k == "host_name")
            host = l.rest;
        else if (k == "portnum")
            port = l.word;
        else if (k == "negotiate_ssl")
            c.usessl = number(l.word) == 0 ? 1 : 0;
        else if (k == "cursor_position")
            c.showcursorpos = flag(l.word);
        else if (k == "no_color")
            c.ocolor = number(l.word) == 0 ? 1 : 0;
        else if (k == "block_cursor")
            c.blockcurs = flag(l.word);
        else if (k == "ext_datastream")
            c.ibm_extended = flag(l.word);
        else if (k == "imp_null")
            c.squeezeblanks = flag(l.word);
        else if (k == "text_selection_mode")
            c.copymode = flag(l.word);
        else if (k == "paste_mode")
            c.ibmpasteskipx = flag(l.word);
        else if (k == "keep_window")
            c.disposeonclose = number(l.word) == 0 ? 1 : 0;
        else if (k == "authenticate")
            c.oauthenticate = uint8_t(flag(l.word));
        else if (k == "encrypt")
            c.oencrypt = uint8_t(flag(l.word));
        else if (k == "alt_rows") {
            // The range is tested before the value is narrowed to 16 bits, where 65560 would turn
            // into 24. The 0 stored for a bad value makes checksize reset both dimensions.
            int32_t v = number(l.word);
            c.olinecount = uint16_t(v >= 1 && v <= 256 ? v : 0);
        } else if (k == "alt_cols") {
            int32_t v = number(l.word);
            c.olinelength = uint16_t(v >= 1 && v <= 32000 ? v : 0);
        } else if (k == "ssl_protocol") {
            // A value outside 1 to 5 becomes 0 rather than the nearest limit.
            int32_t v = number(l.word);
            c.sslprotocol = uint32_t(v >= 1 && v <= 5 ? v : 0);
        }
        // use_ssl, replace_nulls and any other key: nothing.
    }
    return opentavel(s, name, host, port);
}

// The RIZI reader's collected host.
struct RiziHost {
    std::string name, host, port;
    // Only a host makes the entry worth opening; a name or port alone is dropped.
    bool any() const { return !host.empty(); }
};

// The entry is cleared whether or not it was opened, so its name and port cannot pass to the next
// host. A host that fails does not stop the rest of the file.
void openriziheld(RiziHost& h)
{
    if (h.any())
        openRIZIconfig(h.name.c_str(), h.host.c_str(), h.port.c_str());
    h = RiziHost{};
}

// Opens a saved document named by an RIZI file from one of the folders.
void openrizidocument(const std::string& value, int16_t vol, int32_t dir)
{
    // 63 bytes and the length byte fill the 64-byte buffer exactly.
    std::string name = value.substr(0, 63);
    uint8_t pname[64];
    ctopstr(name.c_str(), pname, sizeof pname);
    // A folder id of 0 counts as no folder and is refused like a bad name.
    if (!dir || !docleafok(pname)) {
        configerror(configmessage(429, "The imported document names a file that cannot be opened"));
        return;
    }
    int32_t rc = opendocument(vol, dir, pname, 0, 1, 1);
    // Only positive results are message numbers. A -1 means the user cancelled the configuration
    // dialog, which needs no alert.
    if (rc > 0)
        configerror(configmessage(int16_t(rc), "The document could not be opened"));
}

} // namespace

// Splits at the first "=", so later ones belong to the value. An empty key is refused, an empty
// value is not. The line "Host_Name = mvs 23" gives the key "host_name", the word "mvs" and the
// rest "mvs 23".
bool splitimportline(const std::string& line, ImportLine* out)
{
    if (line.empty() || line[0] == '#')
        return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    size_t b = 0, e = eq;
    while (b < e && importblank(uint8_t(line[b])))
        b++;
    while (e > b && importblank(uint8_t(line[e - 1])))
        e--;
    if (b == e)
        return false;
    out->key.clear();
    // tolower is undefined for negative values other than EOF, hence the cast to an unsigned byte.
    for (size_t i = b; i < e; i++)
        out->key.push_back(char(std::tolower(uint8_t(line[i]))));
    size_t v = eq + 1;
    while (v < line.size() && importblank(uint8_t(line[v])))
        v++;
    std::string value = line.substr(v);
    while (!value.empty() && importblank(uint8_t(value.back())))
        value.pop_back();
    if (!value.empty() && value[0] == '"') {
        // Quotes let a word hold blanks, and whatever follows the closing quote is dropped: "a b"
        // c, with its quotes, gives a b for both word and rest.
        size_t close = value.find('"', 1);
        // An unclosed quote takes the rest of the line.
        out->word = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        out->rest = out->word;
    } else {
        out->word = firstword(value);
        out->rest = value;
    }
    return true;
}

// Whatever stands before the last "@" is left out, so a user name does not show in the session's
// name: "user@mvs:23" with ':' gives "mvs 23".
std::string importsessionname(const std::string& value, char from)
{
    size_t at = value.rfind('@');
    std::string text = at == std::string::npos ? value : value.substr(at + 1);
    std::string out;
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        if (c < 0x20 || c == 0x7F)
            continue;
        out.push_back(ch == from ? ' ' : ch);
        // The limit counts the bytes kept, not the control bytes skipped.
        if (out.size() == 25)
            break;
    }
    return out;
}

// The content decides the form, not the file's name. A file that cannot be read gives -1 after its
// alert.
int32_t getTavelconfig(const uint8_t* name, int16_t vol, int32_t dir)
{
    std::string data;
    if (!readimport(name, vol, dir, &data, "Can't open Tavel document"))
        return -1;
    return oldtavelform(data) ? tavelold(data) : taveltext(data);
}

// The host is required; a null port means none, and an empty session name is replaced by the host
// text. Any result but 0 from the saved document leads on to a new session.
int32_t openRIZIconfig(const char* session, const char* host, const char* port)
{
    if (!session || !host || !*host)
        return -1;
    std::string text = hostwithport(host, port ? port : "");
    if (!hosttextok(text)) {
        configerror(badaddress);
        return -1;
    }
    std::string name = *session ? session : text;
    if (name.size() > 63)
        name.resize(63);
    uint8_t pname[64];
    ctopstr(name.c_str(), pname, sizeof pname);
    // A saved session of that name opens instead; none is ever created here.
    if (sessiondir && docleafok(pname) && opendocument(sessionvol, sessiondir, pname, 0, 1, 1) == 0)
        return 0;
    // Control bytes are taken out only for the new session's name; the saved document was looked
    // up by the name as given.
    std::string shown;
    for (char c : name)
        if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F)
            shown.push_back(c);
    return newstrippedconn(shown.c_str(), text.c_str(), kConnTelnet) == 0 ? 0 : -1;
}

// Documents open as their lines are read, while a host is held until the next name or host line,
// or the end of the file, shows that it is complete.
int32_t getRIZIconfig(const uint8_t* name, int16_t vol, int32_t dir)
{
    std::string data;
    if (!readimport(name, vol, dir, &data, "Can't open RIZI document"))
        return -1;
    RiziHost held;
    for (const std::string& text : importlines(data)) {
        ImportLine l;
        if (!splitimportline(text, &l))
            continue;
        const std::string& k = l.key;
        if (k == "sessionglobal")
            openrizidocument(l.word, globsessionvol, globsessiondir);
        else if (k == "session")
            openrizidocument(l.word, sessionvol, sessiondir);
        else if (k == "documentglobal")
            openrizidocument(l.word, globdocvol, globdocdir);
        else if (k == "document")
            openrizidocument(l.word, docvol, docdir);
        else if (k == "name") {
            // A name starts a new entry, so it must come before its host; a name after the host
            // opens that host without it.
            openriziheld(held);
            held.name = importsessionname(l.word, ':');
        } else if (k == "host") {
            // A second host without a name between them opens the first. The test keeps a name or
            // port that was read before its host.
            if (held.any())
                openriziheld(held);
            held.host = l.rest;
        } else if (k == "port")
            held.port = l.word;
    }
    // The last host has no later line to open it.
    openriziheld(held);
    // The result says only that the file was read; a document or host that failed does not change
    // it.
    return 0;
}

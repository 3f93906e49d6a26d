// The resource source format: blocks of typed lines, one resource per block.
#include "tools/rc/rc.h"

#include "platform/dialogtemplates.h"
#include "platform/files.h"
#include "platform/hex.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Compiles line-based text into resource entries. rccompilefile reads the source for
// rccompiletext, which splits it into lines and tokens: header opens a block, bodyline passes each
// following line to the handler for the block's kind, and finishblock turns the collected values
// into bytes at the end line. A png is complete on its header line and opens no block. The helpers
// report trouble by throwing SourceError, which rccompiletext catches, so compiling stops at the
// first error; entries added before it stay in the image.
enum class TokKind { word, string, chars };

// Quotes and escapes are already resolved in text, so only kind tells a quoted "end" from the bare
// word.
struct Token {
    TokKind kind;
    std::string text; // word text, or the string's Mac Roman bytes, or the quoted characters
};

// A source error; the caller adds the file and line.
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// UTF-8 text to Mac Roman, refusing characters that Mac Roman lacks.
std::string tomacroman(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        size_t len = 1;
        uint8_t b = uint8_t(utf8[i]);
        // The lead byte gives the length of the UTF-8 sequence: é is 0xC3 0xA9, and 0xC3 falls in
        // the two-byte range. Going one character at a time lets the error name the one that
        // failed.
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        std::string one = utf8.substr(i, len);
        std::string mac = utf8tomacroman(one);
        // A "?" that comes back counts as a failed conversion unless the source character was
        // itself a question mark.
        if (mac.size() != 1 || (mac == "?" && one != "?"))
            throw SourceError("character \"" + one + "\" has no Mac Roman code (write it as \\xHH)");
        out += mac;
        i += len;
    }
    return out;
}

// Reads a quoted string or character constant starting at line[i] (the quote).
std::string readquoted(const std::string& line, size_t& i, char quote)
{
    std::string out, pending; // UTF-8 text still to be converted
    // Steps over the opening quote. On return i stands just past the closing one, where tokenise
    // carries on.
    i++;
    for (;;) {
        if (i >= line.size())
            throw SourceError(std::string("missing closing ") + quote);
        char c = line[i++];
        if (c == quote)
            break;
        if (c != '\\') {
            pending += c;
            continue;
        }
        if (i >= line.size())
            throw SourceError("backslash at the end of the line");
        char e = line[i++];
        // An escape yields a finished byte that must not pass through tomacroman, so the text
        // before it is converted and appended first to keep the order. For a\x8Eb the result is a,
        // the byte 0x8E, then b. A backslash never occurs inside a multi-byte UTF-8 character, so
        // none is split here.
        out += tomacroman(pending);
        pending.clear();
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        // This is a single zero byte and not the start of an octal code: \012 gives a zero byte
        // followed by the text 12.
        case '0':
            out += '\0';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case '\'':
            out += '\'';
            break;
        case 'x': {
            // Exactly two digits are taken, so \x414 is the byte 0x41 followed by the character 4.
            int h = i < line.size() ? hexdigit(line[i]) : -1;
            int l = i + 1 < line.size() ? hexdigit(line[i + 1]) : -1;
            if (h < 0 || l < 0)
                throw SourceError("\\x needs two hex digits");
            out += char(h * 16 + l);
            i += 2;
            break;
        }
        default:
            throw SourceError(std::string("unknown escape \\") + e);
        }
    }
    return out + tomacroman(pending);
}

// A # starts a comment only outside quotes, since readquoted consumes everything between them. A
// quote also ends a word, so file"a" gives a word and a string without a space between. Blank and
// comment lines give an empty list, which rccompiletext skips.
std::vector<Token> tokenise(const std::string& line)
{
    std::vector<Token> toks;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            toks.push_back({TokKind::string, readquoted(line, i, '"')});
        } else if (c == '\'') {
            toks.push_back({TokKind::chars, readquoted(line, i, '\'')});
        } else {
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#' &&
                   line[i] != '"' && line[i] != '\'')
                i++;
            toks.push_back({TokKind::word, line.substr(start, i - start)});
        }
    }
    return toks;
}

// A number: decimal (optionally negative), 0x hex, or a character constant of 1 to 4 bytes.
int64_t number(const Token& t)
{
    if (t.kind == TokKind::chars) {
        if (t.text.empty() || t.text.size() > 4)
            throw SourceError("a character constant holds 1 to 4 characters");
        // The first character lands in the highest byte: 'AB' is 0x4142, or 16706. The cast to
        // uint8_t keeps Mac Roman codes above 0x7F from turning negative.
        int64_t v = 0;
        for (char c : t.text)
            v = (v << 8) | uint8_t(c);
        return v;
    }
    if (t.kind != TokKind::word)
        throw SourceError("expected a number, found a string");
    const std::string& s = t.text;
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && s[i] == '-')
        neg = true, i++;
    int64_t v = 0;
    // Hex needs at least one character after the prefix. A bare 0x is therefore read as decimal
    // and refused at the x. A minus sign may stand before either form, so -0x10 is -16.
    bool hex = s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
    if (hex)
        i += 2;
    if (i >= s.size())
        throw SourceError("expected a number, found \"" + s + "\"");
    for (; i < s.size(); i++) {
        int d = hex ? hexdigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (d < 0)
            throw SourceError("expected a number, found \"" + s + "\"");
        v = v * (hex ? 16 : 10) + d;
        // Testing after each digit, not at the end, keeps v below 2^32 before every
        // multiplication, so a long run of digits cannot overflow the 64-bit value.
        if (v > 0xFFFFFFFFll)
            throw SourceError("number out of range: " + s);
    }
    return neg ? -v : v;
}

// A word with a leading minus is not matched, so -0x10 gets no wider upper limit in ranged.
bool ishexliteral(const Token& t)
{
    return t.kind == TokKind::word && t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
}

// A value for a field of `bytes` bytes; hex literals may give any bit pattern of a signed field.
uint32_t ranged(const Token& t, int bytes, bool issigned)
{
    int64_t v = number(t);
    // For a signed two-byte field umax is 65535 and lo is -32768. A decimal may go up to 32767,
    // but a hex literal or character constant may go up to 65535, so 0xFFFF is accepted and
    // becomes -1 when the caller casts it to int16_t.
    int64_t umax = (int64_t(1) << (8 * bytes)) - 1;
    int64_t lo = issigned ? -(umax + 1) / 2 : 0;
    int64_t hi = issigned && !ishexliteral(t) && t.kind != TokKind::chars ? umax / 2 : umax;
    if (v < lo || v > hi)
        throw SourceError("value " + std::to_string(v) + " does not fit the field");
    // A negative value wraps to its two's complement pattern: -1 becomes 0xFFFFFFFF, of which
    // putbe writes just the low bytes the field needs.
    return uint32_t(v);
}

// Writes the highest byte first whatever the byte order of the machine: 0x1234 in two bytes gives
// 12 34. Bits above the requested bytes are dropped, so callers check the range beforehand.
void putbe(std::string& s, uint32_t v, int bytes)
{
    for (int k = bytes - 1; k >= 0; k--)
        s += char(v >> (8 * k));
}

// The four are counted after escapes and Mac Roman conversion, and trailing spaces count too: 'STR
// ' is valid and 'STR' is not.
ResType restype(const Token& t)
{
    if (t.kind != TokKind::chars || t.text.size() != 4)
        throw SourceError("a resource type is four characters in single quotes, like 'STR#'");
    uint32_t v = 0;
    for (char c : t.text)
        v = (v << 8) | uint8_t(c);
    return v;
}

// Turns the packed type back into the quoted form used in the source, as UTF-8, for messages and
// the listing.
std::string typetext(ResType t)
{
    std::string s = "'";
    for (int k = 3; k >= 0; k--)
        s += char(t >> (8 * k));
    return macromantoutf8(s.data(), s.size()) + "'";
}

// The length must fit the single byte in front of the text, hence the limit of 255. An empty
// string becomes one zero byte.
std::string pascal(const std::string& s)
{
    if (s.size() > 255)
        throw SourceError("string longer than 255 bytes");
    return char(uint8_t(s.size())) + s;
}

void needcount(const std::vector<Token>& toks, size_t n, const char* what)
{
    // The field name is toks[0], so n values make n + 1 tokens.
    if (toks.size() != n + 1)
        throw SourceError(std::string(what) + " takes " + std::to_string(n) + " values");
}

std::string readbinary(const std::string& basedir, const std::string& path)
{
    // A relative path is taken from the directory of the source file, not from the working
    // directory of the process.
    std::string full = (!path.empty() && path[0] == '/') ? path : basedir + "/" + path;
    std::string bytes;
    if (readwholefile(full, &bytes) != noErr)
        throw SourceError("cannot read \"" + full + "\"");
    return bytes;
}

// One field line of a record.
void recordfield(const std::vector<Token>& toks, const std::string& basedir, std::string& out)
{
    const std::string& f = toks[0].text;
    static const struct {
        const char* name;
        int bytes;
        bool issigned;
    } ints[] = {{"u8", 1, false}, {"i8", 1, true},   {"u16", 2, false},
                {"i16", 2, true}, {"u32", 4, false}, {"i32", 4, true}};
    // An integer field takes any number of values from one up, each checked separately: i16 1 -2
    // appends 00 01 FF FE.
    for (const auto& k : ints)
        if (f == k.name) {
            if (toks.size() < 2)
                throw SourceError(f + " needs at least one value");
            for (size_t i = 1; i < toks.size(); i++)
                putbe(out, ranged(toks[i], k.bytes, k.issigned), k.bytes);
            return;
        }
    static const struct {
        const char* name;
        size_t count;
        bool issigned;
    } groups[] = {{"rect", 4, true}, {"point", 2, true}, {"rgb", 3, false}};
    // These groups take a fixed number of values, and each value is two bytes wide: a rect adds 8
    // bytes and an rgb adds 6. The colour parts are unsigned, the coordinates signed.
    for (const auto& g : groups)
        if (f == g.name) {
            needcount(toks, g.count, g.name);
            for (size_t i = 1; i <= g.count; i++)
                putbe(out, ranged(toks[i], 2, g.issigned), 2);
            return;
        }
    if (f == "ostype") {
        if (toks.size() < 2)
            throw SourceError("ostype needs at least one type");
        for (size_t i = 1; i < toks.size(); i++)
            putbe(out, restype(toks[i]), 4);
    } else if (f == "pstr" || f == "cstr" || f == "bytes") {
        if (toks.size() < 2)
            throw SourceError(f + " needs a quoted string");
        std::string s;
        for (size_t i = 1; i < toks.size(); i++) {
            if (toks[i].kind != TokKind::string)
                throw SourceError(f + " takes quoted strings");
            s += toks[i].text;
        }
        // The pieces were joined first, so they share one length byte or one terminator: pstr "ab"
        // "cd" appends 04 and then abcd.
        if (f == "pstr")
            out += pascal(s);
        else if (f == "cstr")
            out += s + '\0';
        else
            out += s;
    } else if (f == "hex") {
        // The digits of all tokens are joined before pairing, so spaces may fall anywhere, even
        // inside a byte: 4 8 49 gives 48 49. Only the total has to be even.
        std::string digits;
        for (size_t i = 1; i < toks.size(); i++)
            digits += toks[i].text;
        if (digits.size() % 2)
            throw SourceError("hex needs an even number of digits");
        for (size_t i = 0; i < digits.size(); i += 2) {
            int h = hexdigit(digits[i]), l = hexdigit(digits[i + 1]);
            if (h < 0 || l < 0)
                throw SourceError("not a hex digit in \"" + digits.substr(i, 2) + "\"");
            out += char(h * 16 + l);
        }
    } else if (f == "align") {
        needcount(toks, 1, "align");
        int64_t n = number(toks[1]);
        if (n < 1 || n > 4096)
            throw SourceError("align takes 1 to 4096");
        // Alignment counts from the start of this resource's data: at 5 bytes, align 4 adds three
        // zeros, and at 8 it adds none.
        while (out.size() % size_t(n))
            out += '\0';
    } else if (f == "fill") {
        if (toks.size() != 2 && toks.size() != 3)
            throw SourceError("fill takes a count and an optional byte");
        int64_t n = number(toks[1]);
        if (n < 0 || n > 0x100000)
            throw SourceError("fill count out of range");
        // The fill byte is zero unless a third token names another. A count of 0 is accepted and
        // adds nothing.
        char b = toks.size() == 3 ? char(ranged(toks[2], 1, false)) : '\0';
        out.append(size_t(n), b);
    } else if (f == "file") {
        if (toks.size() != 2 || toks[1].kind != TokKind::string)
            throw SourceError("file takes one quoted path");
        out += readbinary(basedir, toks[1].text);
    } else {
        throw SourceError("unknown field \"" + f + "\"");
    }
}

uint8_t attribute(const std::string& w)
{
    static const struct {
        const char* name;
        uint8_t bit;
    } table[] = {{"sysheap", resSysHeap},
                 {"purgeable", resPurgeable},
                 {"locked", resLocked},
                 {"protected", resProtected},
                 {"preload", resPreload}};
    for (const auto& a : table)
        if (w == a.name)
            return a.bit;
    throw SourceError("unknown attribute \"" + w + "\"");
}

// What is known of one block between its header and its end line. Lines of string, hex and record
// blocks append straight to entry.data. The other kinds that have a body collect into the members
// for their kind, and finishblock encodes those into entry.data.
struct Block {
    std::string kind;
    ResourceEntry entry;
    std::vector<std::string> strings; // strlist entries by number
    // Tells an entry given as "" from one left empty because a higher number was used. It always
    // has the same length as strings.
    std::vector<bool> given;
    // The number that a line without one of its own will get.
    size_t nextindex = 0;
    DialogTemplate dlog;
    AlertTemplate alrt;
    std::vector<DialogItemTemplate> items;
    ControlTemplate cntl;
    MenuTemplate menu;
    std::vector<std::string> seen; // fields given once
};

// The kinds whose resource type is fixed, so the header names only the id.
struct FixedKind {
    const char* kind;
    const char* type;
};
const FixedKind fixedkinds[] = {
    {"png", "PNG "}, {"dialog", "DLOG"}, {"alert", "ALRT"}, {"items", "DITL"}, {"control", "CNTL"}, {"menu", "MNIB"},
};

// Returns null for a kind whose header must spell out its type, which is how header decides
// whether to read one.
const FixedKind* fixedkind(const std::string& kind)
{
    for (const FixedKind& k : fixedkinds)
        if (kind == k.kind)
            return &k;
    return nullptr;
}

// kind 'TYPE' id ["name"] [attributes]; the fixed kinds omit the type
// (png: png id ["name"] [attributes] file "path")
Block header(const std::vector<Token>& toks, size_t* consumed)
{
    Block b;
    b.kind = toks[0].text;
    size_t i = 1;
    if (const FixedKind* k = fixedkind(b.kind)) {
        // Packs the characters in the same order as restype, so both ways of naming a type give
        // equal values when addentry looks for duplicates.
        b.entry.type = (uint32_t(uint8_t(k->type[0])) << 24) | (uint32_t(uint8_t(k->type[1])) << 16) |
            (uint32_t(uint8_t(k->type[2])) << 8) | uint32_t(uint8_t(k->type[3]));
    } else {
        if (toks.size() < 2)
            throw SourceError(b.kind + " needs a resource type and id");
        b.entry.type = restype(toks[i++]);
    }
    if (i >= toks.size())
        throw SourceError(b.kind + " needs a resource id");
    // Ids are signed 16-bit numbers: -32768 to 32767 in decimal, while a hex id such as 0xFFFF
    // stands for -1.
    b.entry.id = int16_t(ranged(toks[i++], 2, true));
    if (i < toks.size() && toks[i].kind == TokKind::string) {
        if (toks[i].text.size() > 255)
            throw SourceError("resource name longer than 255 bytes");
        // Kept apart from the text so that an empty quoted name still counts as a name.
        b.entry.named = true;
        b.entry.name = toks[i++].text;
    }
    // The word file ends the attributes, which leaves the path of a png to rccompiletext. Another
    // bare word here must be an attribute, or attribute throws. The caller learns from *consumed
    // where reading stopped.
    while (i < toks.size() && toks[i].kind == TokKind::word && toks[i].text != "file")
        b.entry.attrs |= attribute(toks[i++].text);
    *consumed = i;
    return b;
}

void strlistline(Block& b, const std::vector<Token>& toks)
{
    size_t i = 0;
    // A line that starts with a string takes the number after the previous entry's, so lines
    // following entry 7 become 8, 9 and so on.
    size_t index = b.nextindex;
    if (toks[0].kind != TokKind::string) {
        int64_t n = number(toks[0]);
        // finishblock stores the number of entries in two bytes. Entry 65534 makes a list of 65535
        // strings, the largest count those bytes can hold.
        if (n < 0 || n > 65534)
            throw SourceError("entry number out of range");
        index = size_t(n);
        i = 1;
    }
    if (i >= toks.size())
        throw SourceError("entry " + std::to_string(index) + " needs a quoted string");
    std::string s;
    for (; i < toks.size(); i++) {
        if (toks[i].kind != TokKind::string)
            throw SourceError("an entry is a number and quoted strings");
        s += toks[i].text;
    }
    if (s.size() > 255)
        throw SourceError("entry " + std::to_string(index) + " is longer than 255 bytes");
    // Tested before the list grows: an index past the end cannot have been given yet, and an entry
    // that only fills a gap may still be set by a later line.
    if (index < b.given.size() && b.given[index])
        throw SourceError("entry " + std::to_string(index) + " given twice");
    // Skipped numbers become empty strings. With entries 0 and 3 alone the list has four strings,
    // and 1 and 2 are written as a single zero byte each.
    if (index >= b.strings.size()) {
        b.strings.resize(index + 1);
        b.given.resize(index + 1);
    }
    b.strings[index] = s;
    b.given[index] = true;
    b.nextindex = index + 1;
}

// Needs four tokens from index at onwards, but lets more follow. Callers refuse extra tokens
// themselves, as item lines may carry data after the rectangle.
Rect rectat(const std::vector<Token>& toks, size_t at)
{
    if (toks.size() < at + 4)
        throw SourceError("a rectangle is TOP LEFT BOTTOM RIGHT");
    Rect r;
    r.top = int16_t(ranged(toks[at], 2, true));
    r.left = int16_t(ranged(toks[at + 1], 2, true));
    r.bottom = int16_t(ranged(toks[at + 2], 2, true));
    r.right = int16_t(ranged(toks[at + 3], 2, true));
    return r;
}

// Joins the tokens from index from to the end of the line. The limit of 255 bytes applies to the
// joined text, so splitting a long string does not get past it.
std::string joinedstrings(const std::vector<Token>& toks, size_t from, const std::string& what)
{
    if (from >= toks.size())
        throw SourceError(what + " needs a quoted string");
    std::string s;
    for (size_t i = from; i < toks.size(); i++) {
        if (toks[i].kind != TokKind::string)
            throw SourceError(what + " takes quoted strings");
        s += toks[i].text;
    }
    if (s.size() > 255)
        throw SourceError(what + " is longer than 255 bytes");
    return s;
}

int16_t i16field(const std::vector<Token>& toks, const std::string& what)
{
    needcount(toks, 1, what.c_str());
    return int16_t(ranged(toks[1], 2, true));
}

// The field is recorded before its value is read, which does no harm because a bad value ends the
// compilation anyway. Menu item lines do not come through here, as they may repeat.
void once(Block& b, const std::string& field)
{
    for (const std::string& f : b.seen)
        if (f == field)
            throw SourceError(field + " given twice");
    b.seen.push_back(field);
}

// dialog: bounds, proc, visible, goaway, refcon, items, title, position.
void dialogline(Block& b, const std::vector<Token>& toks)
{
    const std::string& f = toks[0].text;
    // Fields may come in any order, and one that is left out keeps the value the template started
    // with.
    once(b, f);
    DialogTemplate& d = b.dlog;
    if (f == "bounds") {
        needcount(toks, 4, "bounds");
        d.bounds = rectat(toks, 1);
    } else if (f == "proc") {
        d.procid = i16field(toks, f);
    } else if (f == "visible" || f == "goaway") {
        // These two are switches: the word alone turns them on, and a value after it is an error.
        needcount(toks, 0, f.c_str());
        (f == "visible" ? d.visible : d.goaway) = true;
    } else if (f == "refcon") {
        needcount(toks, 1, "refcon");
        // All 32 bits can be set: decimals are limited to the signed range, but hex and
        // four-character constants such as 'ABCD' reach the full width.
        d.refcon = int32_t(ranged(toks[1], 4, true));
    } else if (f == "items") {
        d.itemsid = i16field(toks, f);
    } else if (f == "title") {
        d.title = joinedstrings(toks, 1, "title");
    } else if (f == "position") {
        needcount(toks, 1, "position");
        d.position = uint16_t(ranged(toks[1], 2, false));
    } else {
        throw SourceError("unknown dialog field \"" + f +
                          "\" (bounds, proc, visible, goaway, refcon, items, title, position)");
    }
}

// alert: bounds, items, stages, position.
void alertline(Block& b, const std::vector<Token>& toks)
{
    const std::string& f = toks[0].text;
    once(b, f);
    AlertTemplate& a = b.alrt;
    if (f == "bounds") {
        needcount(toks, 4, "bounds");
        a.bounds = rectat(toks, 1);
    } else if (f == "items") {
        a.itemsid = i16field(toks, f);
    } else if (f == "stages" || f == "position") {
        // Both are unsigned 16-bit words, so decimals up to 65535 are accepted here, unlike the
        // item list id above.
        needcount(toks, 1, f.c_str());
        (f == "stages" ? a.stages : a.position) = uint16_t(ranged(toks[1], 2, false));
    } else {
        throw SourceError("unknown alert field \"" + f + "\" (bounds, items, stages, position)");
    }
}

// items: one item a line: KIND [disabled] TOP LEFT BOTTOM RIGHT [data].
void itemline(Block& b, const std::vector<Token>& toks)
{
    static const struct {
        const char* name;
        uint8_t type;
    } kinds[] = {{"user", userItem}, {"help", helpItem},   {"button", btnCtrl},  {"check", chkCtrl},
                 {"radio", radCtrl}, {"control", resCtrl}, {"static", statText}, {"edit", editText},
                 {"icon", iconItem}, {"picture", picItem}};
    DialogItemTemplate it;
    bool known = false;
    for (const auto& k : kinds)
        if (toks[0].text == k.name) {
            it.type = k.type;
            known = true;
        }
    if (!known)
        throw SourceError("unknown item \"" + toks[0].text +
                          "\" (user, help, button, check, radio, control, static, edit, icon, picture)");
    // The optional word shifts everything after it. Without it the rectangle is tokens 1 to 4 and
    // the data starts at 5; with it they are 2 to 5 and 6. rectat throws when the four values are
    // not there, so at never passes the end of the line.
    size_t at = 1;
    if (at < toks.size() && toks[at].kind == TokKind::word && toks[at].text == "disabled") {
        it.disabled = true;
        at++;
    }
    it.bounds = rectat(toks, at);
    at += 4;
    // The item type decides what may follow the rectangle: optional text, one resource id, a help
    // type with an id, or nothing.
    switch (it.type) {
    case btnCtrl:
    case chkCtrl:
    case radCtrl:
    case statText:
    case editText:
        // Missing text is allowed and gives an empty string, as for an edit field that starts
        // blank.
        it.text = at < toks.size() ? joinedstrings(toks, at, toks[0].text) : std::string();
        break;
    case resCtrl:
    case iconItem:
    case picItem:
        if (toks.size() != at + 1)
            throw SourceError(toks[0].text + " takes its resource id after the rectangle");
        it.resid = int16_t(ranged(toks[at], 2, true));
        break;
    case helpItem:
        if (toks.size() != at + 2)
            throw SourceError("help takes a type and a resource id after the rectangle");
        it.helptype = int16_t(ranged(toks[at], 2, true));
        it.resid = int16_t(ranged(toks[at + 1], 2, true));
        break;
    // Only user items get here, since the other types in the table above have cases of their own.
    default:
        if (toks.size() != at)
            throw SourceError("a user item takes only its rectangle");
    }
    if (b.items.size() >= size_t(kMaxDialogItems))
        throw SourceError("an item list holds at most " + std::to_string(kMaxDialogItems) + " items");
    b.items.push_back(it);
}

// control: bounds, value, minimum, maximum, proc, refcon, hidden, title.
void controlline(Block& b, const std::vector<Token>& toks)
{
    const std::string& f = toks[0].text;
    once(b, f);
    ControlTemplate& c = b.cntl;
    if (f == "bounds") {
        needcount(toks, 4, "bounds");
        c.bounds = rectat(toks, 1);
    } else if (f == "value") {
        c.value = i16field(toks, f);
    } else if (f == "minimum") {
        c.minimum = i16field(toks, f);
    } else if (f == "maximum") {
        c.maximum = i16field(toks, f);
    } else if (f == "proc") {
        c.procid = i16field(toks, f);
    } else if (f == "refcon") {
        needcount(toks, 1, "refcon");
        c.refcon = int32_t(ranged(toks[1], 4, true));
    } else if (f == "hidden") {
        needcount(toks, 0, "hidden");
        // The switch works the other way round from a dialog's: the word clears visible instead of
        // setting it.
        c.visible = false;
    } else if (f == "title") {
        c.title = joinedstrings(toks, 1, "title");
    } else {
        throw SourceError("unknown control field \"" + f +
                          "\" (bounds, value, minimum, maximum, proc, refcon, hidden, title)");
    }
}

// menu: title "text", disabled, and item lines:
//   item "text" [key 'c'] [mark 'c'|N] [style bold italic ...] [submenu ID] [disabled]
void menuline(Block& b, const std::vector<Token>& toks)
{
    const std::string& f = toks[0].text;
    // title and disabled describe the whole menu and go through once. Each item line appends a new
    // item, so the order of the lines is the order of the menu.
    if (f == "title") {
        once(b, f);
        b.menu.title = joinedstrings(toks, 1, "title");
        return;
    }
    if (f == "disabled") {
        once(b, f);
        needcount(toks, 0, "disabled");
        b.menu.enabled = false;
        return;
    }
    if (f != "item")
        throw SourceError("unknown menu line \"" + f + "\" (title, disabled, item)");
    if (toks.size() < 2 || toks[1].kind != TokKind::string)
        throw SourceError("item needs its text in quotes");
    MenuItemTemplate it;
    it.text = toks[1].text;
    if (it.text.size() > 255)
        throw SourceError("item text longer than 255 bytes");
    static const struct {
        const char* name;
        uint8_t bit;
    } faces[] = {{"bold", 1},    {"italic", 2},    {"underline", 4}, {"outline", 8},
                 {"shadow", 16}, {"condense", 32}, {"extend", 64}};
    for (size_t i = 2; i < toks.size(); i++) {
        const std::string& w = toks[i].text;
        // A key, mark or submenu at the end of the line has no value to take, so it falls through
        // to the unknown field error below.
        bool hasarg = i + 1 < toks.size();
        if (w == "key" && hasarg) {
            // The ++i consumes the value too, so the loop does not read it as a field name. key
            // 'C' stores 0x43, and a plain number from 0 to 255 works as well.
            it.cmd = uint8_t(ranged(toks[++i], 1, false));
        } else if (w == "mark" && hasarg) {
            it.mark = uint8_t(ranged(toks[++i], 1, false));
        } else if (w == "submenu" && hasarg) {
            it.submenu = int16_t(ranged(toks[++i], 2, true));
        } else if (w == "disabled") {
            it.enabled = false;
        } else if (w == "style") {
            bool any = false;
            // Looks one token ahead and stops at the first word that is not a face, leaving it to
            // the outer loop. For style bold italic disabled the bits are 1 | 2 = 3, and disabled
            // is then read as a field of its own.
            while (i + 1 < toks.size()) {
                bool found = false;
                for (const auto& face : faces)
                    if (toks[i + 1].text == face.name) {
                        it.style |= face.bit;
                        found = true;
                    }
                if (!found)
                    break;
                any = true;
                i++;
            }
            if (!any)
                throw SourceError("style takes bold, italic, underline, outline, shadow, condense or extend");
        } else {
            throw SourceError("unknown item field \"" + w + "\" (key, mark, style, submenu, disabled)");
        }
    }
    // A lone hyphen is how a Mac menu marks a dividing line, so it is disabled whatever the other
    // fields say.
    if (it.text == "-")
        it.enabled = false;
    if (b.menu.items.size() >= size_t(kMaxMenuItems))
        throw SourceError("a menu holds at most " + std::to_string(kMaxMenuItems) + " items");
    b.menu.items.push_back(it);
}

void bodyline(Block& b, const std::vector<Token>& toks, const std::string& basedir)
{
    // Lines of these kinds must start with a bare word, which lets their handlers use toks[0].text
    // as a field name without checking its kind. Lines of strlist and string blocks may start with
    // a quote and are handled further down.
    if (b.kind == "dialog" || b.kind == "alert" || b.kind == "items" || b.kind == "control" || b.kind == "menu") {
        if (toks[0].kind != TokKind::word)
            throw SourceError("a line starts with its field name");
        if (b.kind == "dialog")
            dialogline(b, toks);
        else if (b.kind == "alert")
            alertline(b, toks);
        else if (b.kind == "items")
            itemline(b, toks);
        else if (b.kind == "control")
            controlline(b, toks);
        else
            menuline(b, toks);
        return;
    }
    if (b.kind == "strlist") {
        strlistline(b, toks);
    } else if (b.kind == "string") {
        for (const Token& t : toks) {
            if (t.kind != TokKind::string)
                throw SourceError("a string block holds quoted strings");
            // The text gathers here without a length byte, which finishblock adds. The 255-byte
            // limit therefore covers the whole block, and breaking it is reported at the end line.
            b.entry.data += t.text;
        }
    } else if (b.kind == "hex") {
        // A hex block has bare digits on its lines, so the field name is put in front and
        // recordfield does the parsing. Each line must hold whole bytes, because the digits are
        // paired within a line.
        std::vector<Token> withfield = toks;
        withfield.insert(withfield.begin(), Token{TokKind::word, "hex"});
        recordfield(withfield, basedir, b.entry.data);
    } else {
        recordfield(toks, basedir, b.entry.data);
    }
}

// Blocks of kind hex and record match no branch, as their data was already complete after the last
// body line.
void finishblock(Block& b)
{
    if (b.kind == "strlist") {
        std::string data;
        // The list is a two-byte count followed by the strings with their length bytes: "a" and ""
        // give 00 02 01 61 00.
        putbe(data, uint32_t(b.strings.size()), 2);
        for (const std::string& s : b.strings)
            data += pascal(s);
        b.entry.data = data;
    } else if (b.kind == "string") {
        b.entry.data = pascal(b.entry.data);
    } else if (b.kind == "dialog") {
        b.entry.data = encodedlog(b.dlog);
    } else if (b.kind == "alert") {
        b.entry.data = encodealrt(b.alrt);
    } else if (b.kind == "items") {
        if (b.items.empty())
            throw SourceError("an item list needs at least one item");
        b.entry.data = encodeditl(b.items);
    } else if (b.kind == "control") {
        b.entry.data = encodecntl(b.cntl);
    } else if (b.kind == "menu") {
        // A menu carries its own id inside its data, so it must be copied from the resource id
        // before encoding.
        b.menu.id = b.entry.id;
        b.entry.data = encodemenu(b.menu);
    }
}

void addentry(ResourceMapImage* image, const ResourceEntry& e)
{
    // Type and id together identify a resource, and names are not compared. The check covers
    // everything already in the image, including entries the caller put there before this source
    // was compiled.
    for (const ResourceEntry& old : image->entries)
        if (old.type == e.type && old.id == e.id)
            throw SourceError("resource " + typetext(e.type) + " " + std::to_string(e.id) + " is defined twice");
    image->entries.push_back(e);
}

} // namespace

bool rccompiletext(const std::string& text, const std::string& filename, const std::string& basedir,
                   ResourceMapImage* image, std::string* errors)
{
    size_t lineno = 0, pos = 0, blockline = 0;
    bool inblock = false;
    Block block;
    while (pos < text.size()) {
        // A last line without a newline is still compiled. With CR LF line ends the CR stays on
        // the line, and tokenise skips it as white space.
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        lineno++;
        try {
            std::vector<Token> toks = tokenise(line);
            if (toks.empty())
                continue;
            bool isword = toks[0].kind == TokKind::word;
            if (!inblock) {
                static const char* kinds[] = {"strlist", "string", "hex",   "record",  "png",
                                              "dialog",  "alert",  "items", "control", "menu"};
                bool known = false;
                // Only a bare word can open a block, so a quoted "menu" is refused here.
                for (const char* k : kinds)
                    known |= isword && toks[0].text == k;
                if (!known)
                    throw SourceError(
                        "expected strlist, string, hex, record, png, dialog, alert, items, control or menu, found \"" +
                        toks[0].text + "\"");
                size_t used = 0;
                // Assigning a whole new Block also drops the strings, items and seen fields of the
                // block before.
                block = header(toks, &used);
                // Kept for the missing end message, which points at the block's opening line
                // because the last line of the source would say little about which block is
                // unfinished.
                blockline = lineno;
                if (block.kind == "png") {
                    // The count is tested first, so the two tokens after it are known to exist
                    // when they are read.
                    if (used + 2 != toks.size() || toks[used].text != "file" || toks[used + 1].kind != TokKind::string)
                        throw SourceError("png needs: png ID [\"name\"] [attributes] file \"path\"");
                    block.entry.data = readbinary(basedir, toks[used + 1].text);
                    // Compares the first 8 bytes with the PNG signature. A file shorter than that
                    // compares unequal and is refused as well.
                    if (block.entry.data.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0)
                        throw SourceError("\"" + toks[used + 1].text + "\" is not a PNG file");
                    addentry(image, block.entry);
                } else {
                    if (used != toks.size())
                        throw SourceError("unexpected \"" + toks[used].text + "\" after the resource id");
                    inblock = true;
                }
            } else if (isword && toks[0].text == "end") {
                // Only the bare word closes the block; a quoted "end" goes to bodyline and can be
                // an entry of a string list.
                if (toks.size() != 1)
                    throw SourceError("end stands alone on its line");
                inblock = false;
                finishblock(block);
                addentry(image, block.entry);
            } else {
                bodyline(block, toks, basedir);
            }
        } catch (const SourceError& e) {
            *errors += filename + ":" + std::to_string(lineno) + ": " + e.what() + "\n";
            return false;
        }
    }
    if (inblock) {
        *errors += filename + ":" + std::to_string(blockline) + ": block has no end\n";
        return false;
    }
    return true;
}

bool rccompilefile(const std::string& path, ResourceMapImage* image, std::string* errors)
{
    std::string text;
    if (readwholefile(path, &text) != noErr) {
        *errors += path + ": cannot read the file\n";
        return false;
    }
    size_t slash = path.rfind('/');
    // The directory is what stands before the last slash: src/app.txt gives src, /app.txt gives /,
    // and app.txt gives a dot for the current directory.
    std::string basedir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return rccompiletext(text, path, basedir, image, errors);
}

std::string rclisting(const ResourceMapImage& image)
{
    std::string out;
    for (const ResourceEntry& e : image.entries) {
        char line[64];
        std::snprintf(line, sizeof line, " %6d  %8zu bytes  attrs 0x%02X", e.id, e.data.size(), e.attrs);
        out += typetext(e.type) + line;
        // A name can be 255 bytes long, more than line holds, so it is appended to the result
        // directly.
        if (e.named)
            out += "  \"" + macromantoutf8(e.name.data(), e.name.size()) + "\"";
        out += "\n";
    }
    return out;
}

// CSV macro data: a comma-separated file loaded into the session, whose
// fields a macro types row by row, and the macro error tests of class 'p'.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "config/settingsfile.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "textwin/textwin.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps a table of text fields per session and lets macro actions send from it. loadcsvfile reads
// the file and csvsplit cuts it into rows; csvtoken then either sends a field of the current row
// or moves the row position, which the two kinds of action share through d.row. Failures raise
// queue.macroerror, which the '?' command tests and the '/' command clears. CSVwindow and
// CSVappend write the same table out as text in an edit window.
constexpr size_t kPromptOperand = 255;

// Creates the table on first use, so callers get a valid reference even when no file was ever
// loaded; rows is then what they must test.
CsvData& csvof(SessionRecord* s)
{
    if (!s->macros.csv)
        s->macros.csv = std::make_unique<CsvData>();
    return *s->macros.csv;
}

void failed(SessionRecord* s)
{
    s->queue.macroerror = 1;
}

void cantopen(const std::string& name, int32_t code)
{
    std::string text = "Can't open CSV macro data file \"" + name + "\"";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    errornumber(buf.data(), code);
}

void csvalert(const char* text)
{
    std::vector<char> buf(text, text + std::strlen(text) + 1);
    error(buf.data());
}

} // namespace

// A line runs from its first byte to the first CR or LF after that byte, so
// after a CR LF pair the LF begins the next line's first field.
void csvsplit(CsvData& d, const std::string& bytes, char delimiter)
{
    // Splits with ',' as follows: "a,b" CR "c" gives the rows {"a","b"} and {"c"}. Text beyond
    // kCsvRows rows is dropped, and the row position goes back to the first row.
    d.fields.clear();
    size_t at = 0;
    const size_t n = bytes.size();
    while (at < n && int32_t(d.fields.size()) < kCsvRows) {
        size_t end = at + 1;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            end++;
        std::vector<std::string> row;
        size_t start = at;
        for (size_t i = at; i <= end; i++) {
            // At i == end the last field of the line is closed without reading bytes[end], which
            // may lie one past the data.
            if (i < end && bytes[i] != delimiter)
                continue;
            row.push_back(bytes.substr(start, i - start));
            start = i + 1;
            if (int32_t(row.size()) == kCsvFields) {
                // A full row: the rest of the line continues as the next row.
                d.fields.push_back(std::move(row));
                // A moved-from vector has no guaranteed content, so it is cleared before it
                // collects the next row.
                row.clear();
                if (start > end || int32_t(d.fields.size()) == kCsvRows)
                    break;
            }
        }
        if (!row.empty())
            d.fields.push_back(std::move(row));
        at = end + 1;
    }
    if (int32_t(d.fields.size()) > kCsvRows)
        d.fields.resize(kCsvRows);
    d.rows = int32_t(d.fields.size());
    d.row = 0;
}

namespace {

void csvsendtext(SessionRecord* s, const std::string& text)
{
    if (!text.empty() && s->keyout.sendstr)
        s->keyout.sendstr(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string macname(const FileSpec& f)
{
    return std::string(reinterpret_cast<const char*>(f.name + 1), f.name[0]);
}

// Field numbers count from 1, and 0 sends the file name instead. With the row {"a","","c"}, 3
// sends "c", while 2 (empty) and 4 (absent) send nothing and raise the macro error. A row position
// outside the table sends nothing and raises no error.
int32_t sendfield(SessionRecord* s, uint8_t n)
{
    CsvData& d = csvof(s);
    if (n == 0) {
        csvsendtext(s, macname(d.file));
        return 0;
    }
    if (d.row < 0 || d.row >= d.rows)
        return 0;
    const std::vector<std::string>& row = d.fields[size_t(d.row)];
    if (size_t(n) > row.size() || row[n - 1].empty()) {
        failed(s);
        return 0;
    }
    csvsendtext(s, row[n - 1]);
    return 0;
}

int32_t errortest(SessionRecord* s)
{
    char prompt[kPromptOperand + 1];
    // The operand is read before the error flag is looked at, so it is taken whether or not there
    // is an error to report.
    size_t n = readtextoperand(prompt, kPromptOperand);
    if (s->queue.macroerror == 0)
        return 0;
    if (n == 0) {
        flushactions();
    } else {
        if (querymacrocancel(prompt, s->termwindow ? s->termwindow : s->textwindow) == 0)
            flushactions();
    }
    // The session is checked again after the flush or the query, and the flag is cleared only if
    // the connection still holds.
    if (invalidconn(s) == 0)
        s->queue.macroerror = 0;
    return 0;
}

int32_t rowcommand(SessionRecord* s, uint8_t v)
{
    CsvData& d = csvof(s);
    switch (v) {
    case '1':
        d.row = 0;
        break;
    case '+':
        // No upper limit here: stepping past the last row leaves row == rows, the state that '.'
        // and 'e' look for.
        d.row++;
        break;
    case '-':
        if (d.row > 0)
            d.row--;
        break;
    case '$':
        // With an empty table this gives -1, which sendfield rejects by its test for a negative
        // row.
        d.row = d.rows - 1;
        break;
    case '.':
        // Past the end, '.' flushes the actions while 'e' breaks out of a loop; both then go back
        // to the first row, and before the end both do nothing.
        if (d.row >= d.rows) {
            flushactions();
            d.row = 0;
        }
        break;
    case 'e':
        if (d.row >= d.rows) {
            clearmatchtab(s);
            loopbreak(1);
            d.row = 0;
        }
        break;
    case '/':
        s->queue.macroerror = 0;
        break;
    case '?':
        return errortest(s);
    default:
        break;
    }
    return 0;
}

} // namespace

int32_t loadcsvfile(const std::string& name)
{
    SessionRecord* s = emdp;
    CsvData& d = csvof(s);
    int16_t vol = s->macros.hasfolder ? s->macros.foldervol : userdocvol;
    int32_t dir = s->macros.hasfolder ? s->macros.folderdir : userdocdir;
    FileSpec spec;
    OSErr err = macroleafok(name) ? makefsspec(vol, dir, name.c_str(), &spec) : OSErr(bdNamErr);
    if (err != noErr) {
        cantopen(name, err);
        failed(s);
        return -1;
    }
    FILE* f = fspfopen(spec, "rb");
    if (!f) {
        csvalert("Can't open CSV macro data file");
        // Zeroing rows is enough to hide an earlier table, since sendfield and CSVappend go by
        // rows and not by the size of fields.
        d.rows = d.row = 0;
        failed(s);
        return -1;
    }
    std::string bytes;
    char piece[65536];
    size_t got;
    bool toolarge = false;
    while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) {
        // Tested before the append, so bytes never grows beyond kCsvFileMax.
        if (bytes.size() + got > kCsvFileMax) {
            toolarge = true;
            break;
        }
        bytes.append(piece, got);
    }
    std::fclose(f);
    if (toolarge) {
        csvalert("The CSV macro data file is larger than 4 MB; it was not loaded");
        d.rows = d.row = 0;
        failed(s);
        return -1;
    }
    size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul); // the data ends at its first NUL, as a text does
    // Set only once the data has been read, so a load that fails earlier keeps the previous file
    // name.
    d.file = spec;
    csvsplit(d, bytes, s->settings.csvdelimiter[0]);
    // An empty file counts as loaded, with no rows and a return of 0, but still raises the macro
    // error.
    if (bytes.empty())
        failed(s);
    return 0;
}

int32_t csvtoken(Action a)
{
    SessionRecord* s = emdp;
    if (a.cls == 0xA2)
        return sendfield(s, a.value);
    // The bounds are the lowest and highest command characters rowcommand handles; a new command
    // outside them needs this range widened too.
    if (a.value < '$' || a.value > 'e')
        return 0;
    return rowcommand(s, a.value);
}

int32_t CSVappend(SessionRecord* s)
{
    // Two sessions are in play: the values come from s, while the text goes to the current
    // session, which must have a text window.
    SessionRecord* cur = emdp;
    if (!cur || !cur->textwindow)
        return -1;
    std::string out = "\r\r   Values of !\xA2 strings allocated\r\r";
    const CsvData* d = s ? s->macros.csv.get() : nullptr;
    // A hex escape takes in every hex digit after it, so \xA2 must be followed by something else,
    // here a backslash.
    out += "   !\xA2\\000    Filename:  ";
    if (d)
        out += macname(d->file);
    char line[64];
    for (int32_t r = 0; d && r < d->rows; r++) {
        std::snprintf(line, sizeof line, "\r\rRow %i\r\r", int(r + 1));
        out += line;
        const std::vector<std::string>& row = d->fields[size_t(r)];
        // The listing of a row stops at its first empty field, so {"a","","c"} shows only field 1,
        // as 001.
        for (size_t k = 0; k < row.size() && !row[k].empty(); k++) {
            std::snprintf(line, sizeof line, "   !\xA2\\%3.3d    \"", int(k + 1));
            out += line;
            out += row[k];
            out += "\"\r";
        }
    }
    textwappend(out.data(), out.size(), 1);
    seteditchanged(cur, 1);
    return 0;
}

void CSVwindow(const uint8_t* title, SessionRecord* s)
{
    std::string t(reinterpret_cast<const char*>(title + 1), title[0]);
    t += " \xA2 Data Values";
    if (newconn(t.c_str(), nullptr, kConnEditOnly) != 0) {
        csvalert(actmessage(104, "The window for the macro data could not be opened"));
        return;
    }
    // After newconn the current session is the new window's, and CSVappend writes there. It also
    // marks the window changed, so the mark is taken off last.
    SessionRecord* w = emdp;
    CSVappend(s);
    seteditchanged(w, 0);
}

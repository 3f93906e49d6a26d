/*
 * Maps file names to Finder types and creators and back by a text table, and finishes files after
 * a transfer. Lookups go through ictable, which rereads the table when the user's copy on disk has
 * changed; they answer kICNotPresent until ICconfig has run. A finished download enters at
 * CleanupFile or CleanupFileAt: it is decoded, or else stamped with a type, creator and date, and
 * then offered to a text window or an unpacking application. ReadBuffer serves the other
 * direction, turning text into LF lines and wrapping them as it is read for sending. The table,
 * its path and its time are shared state of the whole program.
 */
#include "transfer/filemap.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "textwin/textwin.h"
#include "transfer/binhex.h"
#include "transfer/macbinary.h"
#include "transfer/names.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

const char kFileTypesName[] = "Quorvel File Types";
uint16_t ICpresent = 0;
uint8_t ICETEEpresent = 0; // declared with the event loop: text windows read it

namespace {
constexpr int16_t kShippedTable = 3000;
constexpr uint32_t kReceivedMode = 0644; // kept in the backup-date field
constexpr OSType kText = fourcc("TEXT");

// Replaced as a whole by loadtable, so a pointer to an entry holds only until the next call of
// ictable or ICconfig. The lookups copy the entry out for that reason.
std::vector<ICMapEntry> table;
std::string tablepath; // the user's copy that `table` came from, "" for the shipped one
// Kept to the nanosecond, so that two saves within one second still count as different.
struct timespec tabletime = {0, 0};
bool tableloaded = false;

std::string lowercase(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

std::string userpath()
{
    std::string dir = pathforfolderid(setresvol, setresdir);
    return dir.empty() ? "" : dir + "/" + kFileTypesName;
}

std::string shippedtext()
{
    Handle h = getresource(fourcc("TEXT"), kShippedTable);
    if (!h)
        return "";
    std::string text(reinterpret_cast<const char*>(hptr(h)), gethandlesize(h));
    releaseresource(h);
    return text;
}

// The time is taken before the text is read: a save that falls between the two leaves an older
// time here, and the next ictable call loads again. A user's copy that exists but can't be read
// gives the shipped table with an empty tablepath, so each later ictable call tries the copy
// again.
void loadtable()
{
    std::string path = userpath(), text;
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && readwholefile(path, &text, 1 << 20) == noErr) {
        tablepath = path;
        tabletime = st.st_mtim;
    } else {
        tablepath.clear();
        text = shippedtext();
    }
    int bad = 0;
    table = icparsetable(text, &bad);
    tableloaded = true;
}

// A quoted four-character code ('TEXT'), or "0" for none.
bool parsecode(const std::string& word, OSType* out)
{
    if (word == "0") {
        *out = 0;
        return true;
    }
    // Exactly four characters between the quotes: 'TEXT' is six characters long and gives
    // 0x54455854. Shorter codes must be filled with blanks inside the quotes, and *out is left
    // alone on failure.
    if (word.size() != 6 || word.front() != '\'' || word.back() != '\'')
        return false;
    *out = (uint32_t(uint8_t(word[1])) << 24) | (uint32_t(uint8_t(word[2])) << 16) | (uint32_t(uint8_t(word[3])) << 8) |
        uint32_t(uint8_t(word[4]));
    return true;
}

// The words of a line: blanks separate them, except inside a quoted code.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    size_t k = 0;
    while (k < line.size()) {
        if (line[k] == ' ' || line[k] == '\t') {
            k++;
            continue;
        }
        size_t end = k;
        // A quote opens a code only at the start of a word, so 'AB  ' stays one word with its
        // blanks. Without a closing quote the rest of the line becomes the word, which parsecode
        // then refuses.
        if (line[k] == '\'') {
            end = line.find('\'', k + 1);
            end = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (end < line.size() && line[end] != ' ' && line[end] != '\t')
                end++;
        }
        out.push_back(line.substr(k, end - k));
        k = end;
    }
    return out;
}

// Letters may come in any order and be repeated: "br" gives 1 | 2 = 3. One unknown letter, or a
// '-' among letters, fails the word, and icparsetable then drops the whole entry.
bool parseflags(const std::string& word, uint32_t* out)
{
    *out = 0;
    if (word == "-")
        return true;
    for (char c : word) {
        switch (c) {
        case 'b':
            *out |= kICMapBinary;
            break;
        case 'r':
            *out |= kICMapResourceFork;
            break;
        case 'd':
            *out |= kICMapDataFork;
            break;
        case 'i':
            *out |= kICMapNotIncoming;
            break;
        case 'o':
            *out |= kICMapNotOutgoing;
            break;
        default:
            return false;
        }
    }
    return true;
}

void showinfo(const char* text)
{
    if (!FTdialog)
        return;
    uint8_t p[256];
    ctopstr(text, p, sizeof p);
    setdialogitemtext(FTdialog, 6, p);
}

// The present Finder information is read first, so that the fields not set here are written back
// as they were.
void stamp(const FileSpec& spec, OSType type, OSType creator, uint32_t date)
{
    FinderInfo fi;
    getfinderinfo(spec, &fi);
    fi.type = type;
    fi.creator = creator;
    fi.created = fi.modified = date;
    fi.backup = kReceivedMode;
    // A plain download gets no second file beside it.
    setfinderinfoifneeded(spec, fi);
}

void afterdownload(const FileSpec& file, OSType type)
{
    char cname[64];
    ptocstr(file.name, cname, sizeof cname);
    textdownedit(cname);
    openreceived(file, type);
}

// Decodes a received MacBinary file into a file of the header's name: 1
// when done (or failed after the header was accepted), 0 when the file is no
// MacBinary and the caller goes on.
int decodemacbinary(const FileSpec& received)
{
    FILE* f = fspfopen(received, "rb");
    if (!f)
        return 0;
    uint8_t header[kMacBinaryHeader];
    uint8_t hname[64];
    OSType type = 0, creator = 0;
    uint32_t dlen, rlen;
    // Too short or without a valid header means an ordinary file: 0 sends the caller on to stamp
    // it as it came.
    if (fread(header, 1, sizeof header, f) != sizeof header ||
        !BinCheckHeader(header, hname, &dlen, &rlen, &creator, &type)) {
        fclose(f);
        return 0;
    }
    // A stream cut short would leave a shorter file in place of the one that came.
    CatalogInfo cat;
    // The data fork counts with its padding only when a resource fork follows, so a missing pad at
    // the very end is no reason to refuse. With forks of 200 and 50 bytes and the format's
    // 128-byte blocks, 128 + 256 + 50 = 434 bytes are needed.
    uint64_t needed = kMacBinaryHeader + uint64_t(rlen ? macbinarypadded(dlen) + rlen : dlen);
    if (getcataloginfo(received, &cat) != noErr || cat.datasize < needed) {
        fclose(f);
        return 0;
    }
    uint8_t target[64];
    // When the header's name yields no usable one, the decoded file takes the received file's name
    // and so replaces it at the rename.
    if (!peername(hname + 1, hname[0], false, target))
        std::memcpy(target, received.name, size_t(received.name[0]) + 1);
    FileSpec temp;
    // The decoding goes to a temporary file in the same folder. From here a failure removes that
    // file, keeps the received one and returns 1, so the caller neither stamps nor opens anything.
    if (downloadtemporary(received.vref, received.parid, creator, type, &temp) != noErr) {
        fclose(f);
        return 1;
    }
    if (BinOpenWrite(temp.vref, temp.parid, temp.name, header) != noErr) {
        fclose(f);
        deletefile(temp);
        return 1;
    }
    showinfo("Decoding MacBinary");
    OSErr err = CopyFile(f);
    fclose(f);
    if (err == noErr)
        err = SetupMacBinary(header, temp.vref, temp.parid, temp.name);
    // Closed even after a failed copy. A close error counts too, since late writes may fail there,
    // but it doesn't hide an earlier error.
    OSErr closeerr = BinClose();
    if (err == noErr)
        err = closeerr;
    if (err != noErr) {
        deletefile(temp);
        return 1;
    }
    // The rename replaces a file of that name in one step; the received
    // stream goes only once its contents are safe under the new name.
    if (renamefile(temp, target) != noErr) {
        deletefile(temp);
        return 1;
    }
    // The comparison takes in the length byte. With equal names the rename has already replaced
    // the received stream, and deleting that name would remove the decoded file.
    if (std::memcmp(target, received.name, size_t(target[0]) + 1) != 0)
        deletefile(received);
    FileSpec decoded = received;
    std::memcpy(decoded.name, target, size_t(target[0]) + 1);
    afterdownload(decoded, type);
    return 1;
}
} // namespace

// A bad line is skipped and the rest still loads, so one typing error costs one entry. Lines are
// counted from 1, blank and comment lines included; badline may be null.
std::vector<ICMapEntry> icparsetable(const std::string& text, int* badline)
{
    std::vector<ICMapEntry> out;
    if (badline)
        *badline = 0;
    int number = 0;
    size_t at = 0;
    // CR, LF and CR LF all end a line: in "a\r\nb" the first line ends at 1 and the next starts at
    // 3. Text without a final line end has its last line read too, as `at` passes the size only
    // after that.
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // CR LF is one line end.
        at = (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2
                                                                                                        : end + 1;
        number++;
        // '#' starts a comment, except inside a quoted code.
        bool quoted = false;
        for (size_t k = 0; k < line.size(); k++) {
            if (line[k] == '\'')
                quoted = !quoted;
            else if (line[k] == '#' && !quoted) {
                line.resize(k);
                break;
            }
        }
        std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        ICMapEntry e;
        // The order of the tests matters: the word count is checked before any word is indexed,
        // and w[3] is read as the post creator only in a five-word line. With four words
        // postcreator stays 0.
        bool ok = (w.size() == 4 || w.size() == 5) && w[0][0] == '.' && parsecode(w[1], &e.type) &&
            parsecode(w[2], &e.creator) && (w.size() == 4 || parsecode(w[3], &e.postcreator)) &&
            parseflags(w.back(), &e.flags);
        if (!ok) {
            if (badline && !*badline)
                *badline = number;
            continue;
        }
        e.extension = w[0];
        out.push_back(e);
    }
    return out;
}

const std::vector<ICMapEntry>& ictable()
{
    if (!tableloaded) {
        loadtable();
    } else {
        // The user edits the table in a text window: a saved change counts at once.
        std::string path = userpath();
        struct stat st;
        bool exists = !path.empty() && stat(path.c_str(), &st) == 0;
        // Loads again when the user's copy has appeared or gone since the last load, or when its
        // time differs in either direction, as after restoring an older copy.
        if (exists != !tablepath.empty() ||
            (exists && (st.st_mtim.tv_sec != tabletime.tv_sec || st.st_mtim.tv_nsec != tabletime.tv_nsec)))
            loadtable();
    }
    return table;
}

void ICconfig()
{
    loadtable();
    ICpresent = 1;
    ICETEEpresent = 0;
}

void openICpreferences()
{
    if (!ICpresent)
        return;
    std::string path = userpath();
    struct stat st;
    OSErr err = path.empty() ? fnfErr : noErr;
    // The shipped text is written only when no copy exists, so the user's own edits are kept. Its
    // CRs become LFs for the text window; the parser takes either.
    if (err == noErr && stat(path.c_str(), &st) != 0) {
        std::string text = shippedtext();
        std::replace(text.begin(), text.end(), '\r', '\n');
        err = writewholefile(path, text, 0644);
    }
    uint8_t pname[64];
    ctopstr(kFileTypesName, pname, sizeof pname);
    if (err != noErr || conf_app.documentasked(setresvol, setresdir, pname, 1, 1, 0) > 0)
        error(configmessage(438, "The file types could not be opened for editing"));
}

OSErr ICMapFilename(const uint8_t* name, ICMapEntry* out)
{
    if (!ICpresent)
        return kICNotPresent;
    std::string leaf = lowercase(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    const ICMapEntry* best = nullptr;
    for (const ICMapEntry& e : ictable()) {
        std::string ext = lowercase(e.extension);
        // The name must be longer than the extension, so a file called just ".txt" has no match.
        // The longest match wins, ".tar.gz" over ".gz"; among equal lengths the first line of the
        // table does.
        if (leaf.size() > ext.size() && leaf.compare(leaf.size() - ext.size(), ext.size(), ext) == 0 &&
            (!best || ext.size() > best->extension.size()))
            best = &e;
    }
    if (!best)
        return kICPrefNotFound;
    *out = *best;
    return noErr;
}

OSErr ICMapTypeCreator(OSType type, OSType creator, ICMapEntry* out)
{
    if (!ICpresent)
        return kICNotPresent;
    const std::vector<ICMapEntry>& t = ictable();
    // An entry with both type and creator is looked for through the whole table before one with
    // the type alone, so an exact match wins even when it stands lower down.
    auto it = std::find_if(t.begin(), t.end(),
                           [&](const ICMapEntry& e) { return e.type == type && e.creator == creator; });
    if (it == t.end())
        it = std::find_if(t.begin(), t.end(), [&](const ICMapEntry& e) { return e.type == type; });
    if (it == t.end())
        return kICPrefNotFound;
    *out = *it;
    return noErr;
}

// Without a match the three outputs keep what the caller put there and the error is returned. An
// entry marked not for incoming files still sets type and creator, but leaves *binary alone. With
// the map off, only a TEXT type has an effect: it clears *binary.
OSErr ICFileMap(const uint8_t* name, int useic, OSType* creator, OSType* type, uint8_t* binary)
{
    if (useic && ICpresent) {
        ICMapEntry e;
        OSErr err = ICMapFilename(name, &e);
        if (err == noErr) {
            *creator = e.postcreator ? e.postcreator : e.creator;
            *type = e.type;
            if (!(e.flags & kICMapNotIncoming))
                *binary = (e.flags & kICMapBinary) ? 1 : 0;
        }
        return err;
    }
    if (*type == kText)
        *binary = 0;
    return noErr;
}

// The buffer behind name must have room for 256 bytes, as the result may grow to the full 255 and
// its length byte.
void str255suffix(uint8_t* name, const char* suffix)
{
    std::string n(reinterpret_cast<const char*>(name + 1), name[0]);
    if (!*suffix || n.find(suffix) != std::string::npos)
        return;
    n += suffix;
    if (n.size() > 255)
        n.resize(255);
    name[0] = uint8_t(n.size());
    std::memcpy(name + 1, n.data(), n.size());
}

OSErr ICFileSuffix(uint8_t* name, int addext, OSType creator, OSType type, uint8_t* rsrcfork, uint8_t* binary)
{
    ICMapEntry e;
    OSErr err = ICpresent ? ICMapTypeCreator(type, creator, &e) : kICNotPresent;
    if (err == noErr) {
        if (!(e.flags & kICMapNotOutgoing)) {
            *binary = (e.flags & kICMapBinary) ? 1 : 0;
            *rsrcfork = (e.flags & kICMapResourceFork) ? 1 : 0;
        }
        // The extension is added only when the name doesn't end in it yet. An entry whose
        // extension is a bare "." falls through to the TEXT rule below, as does a call without
        // addext.
        if (addext && !e.extension.empty() && e.extension != ".") {
            std::string n(reinterpret_cast<const char*>(name + 1), name[0]);
            if (n.size() < e.extension.size() ||
                n.compare(n.size() - e.extension.size(), e.extension.size(), e.extension) != 0)
                n += e.extension;
            if (n.size() > 255)
                n.resize(255);
            name[0] = uint8_t(n.size());
            std::memcpy(name + 1, n.data(), n.size());
            return noErr;
        }
    }
    // The fallback for text files uses the suffix from the string list and returns the lookup's
    // error unchanged, so a caller may get an error code together with a changed name.
    if (type == kText) {
        *binary = 0;
        uint8_t suffix[256] = {0};
        if (emdp)
            getstrres(suffix, 129, 1);
        char csuffix[256];
        ptocstr(suffix, csuffix, sizeof csuffix);
        str255suffix(name, csuffix);
    }
    return err;
}

int32_t CleanupFile(const uint8_t* name, uint32_t date, uint8_t binary, uint8_t binhex, int16_t macbinary)
{
    SessionRecord* s = emdp;
    if (!s || !name || !name[0])
        return -1;
    // BinHex is handed over by name alone; the date and the other flags play no part in it.
    if (binhex) {
        showinfo("Decoding BinHex");
        binhexdecode(name);
        return 0;
    }
    return CleanupFileAt(downloadfile(s, name), date, binary, binhex, macbinary);
}

int32_t CleanupFileAt(const FileSpec& received, uint32_t date, uint8_t binary, uint8_t binhex, int16_t macbinary)
{
    SessionRecord* s = emdp;
    const uint8_t* name = received.name;
    if (!s || !name[0])
        return -1;
    const SessionSettings& c = s->settings;
    // The session's settings give the defaults, and a match in the map overrides both. They apply
    // only to a file kept as it came: one decoded from MacBinary takes type and creator from its
    // header.
    OSType type = (binary || binhex) ? c.binarytype : kText;
    OSType creator = (binary || binhex) ? c.binarycreator : c.textcreator;
    ICMapEntry e;
    if (c.ICsuffixtype && ICpresent && ICMapFilename(name, &e) == noErr) {
        type = e.type;
        creator = e.postcreator ? e.postcreator : e.creator;
    }
    if (macbinary > 0 && decodemacbinary(received))
        return 0;
    stamp(received, type, creator, date);
    afterdownload(received, type);
    return 0;
}

void openreceived(const FileSpec& file, OSType type)
{
    SessionRecord* s = emdp;
    // Applications are not offered for opening, whatever their name.
    if (!s || !s->settings.autounstuff || type == fourcc("APPL") || !archivename(macnametoposix(file.name)))
        return;
    char cname[64], prompt[160];
    ptocstr(file.name, cname, sizeof cname);
    std::snprintf(prompt, sizeof prompt, "Open the received file \"%s\" with its application?", cname);
    if (queryok(prompt, nullptr) == 1)
        UnStuff(file.vref, file.parid, file.name);
}

// *count is the room on entry and the bytes read on return; those bytes are valid even when a
// short read returns 1. A negative count reads nothing.
int16_t ReadBuffer(FILE* file, int32_t* count, uint8_t* buffer)
{
    // Outlives the call, so that a line running over from one buffer into the next keeps its
    // width.
    static int32_t column = 0;
    size_t want = *count > 0 ? size_t(*count) : 0;
    size_t got = fread(buffer, 1, want, file);
    *count = int32_t(got);
    if (ferror(file))
        return 1;
    if (!PureBinary) {
        SessionRecord* s = emdp;
        bool wrap = s && s->settings.autoupwrap;
        int32_t limit = s ? int32_t(s->settings.autowrapwidth) - 1 : 0;
        // An index into this buffer, so it starts anew with each call: a blank in an earlier
        // buffer is already out of reach.
        int32_t lastbreak = -1;
        for (size_t k = 0; k < got; k++) {
            uint8_t& c = buffer[k];
            if (c == '\r')
                c = '\n';
            if (!wrap)
                continue;
            if (c == '\n') {
                column = 0;
                lastbreak = -1;
                continue;
            }
            if (c == '\t')
                column = (column / 8 + 1) * 8;
            else
                column++;
            if (c == ' ' || c == 0)
                lastbreak = int32_t(k);
            // The last blank becomes the line end and the column restarts with what follows it.
            // For a width of 11 the limit is 10: "hello worl" reaches it at k = 9 with the blank
            // at 5, so buffer[5] turns to LF and column to 4.
            if (limit > 0 && column >= limit && lastbreak >= 0) {
                buffer[lastbreak] = '\n';
                column = int32_t(k) - lastbreak;
                lastbreak = -1;
            }
        }
        // Fewer than 8 columns remain and the next call can't change this buffer any more, so the
        // break is made now. With a limit of 79 this happens from column 72 on.
        if (wrap && lastbreak >= 0 && limit - column < 8)
            buffer[lastbreak] = '\n', column = int32_t(got) - 1 - lastbreak;
    }
    return got < want ? 1 : 0;
}

/*
 * Cleans, builds and recognises the file names a transfer uses, and keeps one temporary folder for
 * encoded copies. Names from a peer are cleaned and cut by peername; downloadfile and
 * downloadtemporary give names in a download folder. On the sending side encodetemporary creates
 * files in the folder encodefolder remembers, and isencodedfile knows them by that folder.
 * sendername and sendencoding settle the outgoing name and format, while takeselectedname reads a
 * name off the screen and ends the selection.
 */
#include "transfer/names.h"

#include "config/settingsfile.h"
#include "core/session.h"
#include "platform/events.h"
#include "platform/macroman.h"
#include "terminal/copy.h"
#include "terminal/selection.h"
#include "terminal/terminal.h"
#include "transfer/filemap.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int peername(const uint8_t* bytes, size_t length, bool utf8, uint8_t* pname)
{
    pname[0] = 0;
    std::string clean(reinterpret_cast<const char*>(bytes), length);
    // Cleaning before the conversion works for UTF-8 too, as its multi-byte characters have no
    // bytes below 0x80. "a/b:c" becomes "a_b_c".
    for (char& c : clean) {
        uint8_t u = uint8_t(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == ':')
            c = '_';
    }
    std::string mac = utf8 ? utf8tomacroman(clean) : clean;
    // Mac Roman has one byte a character, so this cut cannot split one.
    if (mac.size() > 63)
        mac.resize(63);
    if (mac.empty() || mac == "." || mac == "..")
        return 0;
    pname[0] = uint8_t(mac.size());
    std::memcpy(pname + 1, mac.data(), mac.size());
    return 1;
}

FileSpec downloadfile(const SessionRecord* s, const uint8_t* pname)
{
    FileSpec spec;
    spec.vref = s->settings.downvref;
    spec.parid = s->settings.downdirid;
    size_t n = std::min<size_t>(pname[0], 63);
    spec.name[0] = uint8_t(n);
    std::memcpy(spec.name + 1, pname + 1, n);
    return spec;
}

OSErr downloadtemporary(int16_t vol, int32_t dir, OSType creator, OSType type, FileSpec* out)
{
    uint32_t now = getdatetime();
    for (int k = 0; k < 100; k++) {
        std::string name = std::to_string(now) + (k ? "." + std::to_string(k) : "");
        uint8_t p[64];
        ctopstr(name.c_str(), p, sizeof p);
        out->vref = vol;
        out->parid = dir;
        std::memcpy(out->name, p, size_t(p[0]) + 1);
        // Creating the file is itself the test for a free name, so nothing can take it between a
        // check and its use. After the plain clock value come ".1" to ".99"; then dupFNErr goes
        // back.
        OSErr err = createfile(*out, creator, type);
        if (err != dupFNErr)
            return err;
    }
    return dupFNErr;
}

std::string encodefolder()
{
    static std::string folder;
    struct stat st;
    // The remembered folder is looked at on each call, and a new one is made if it has gone. lstat
    // does not follow links, so a link at that path does not pass for the folder.
    if (!folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return folder;
    std::string pattern = temporaryfolder() + "/quorvel-send-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return folder = "";
    return folder = pattern;
}

FILE* encodetemporary(FileSpec* spec)
{
    std::string dir = encodefolder();
    if (dir.empty())
        return nullptr;
    std::string path = dir + "/.encoding-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int err = errno;
        close(fd);
        unlink(path.c_str());
        errno = err;
        return nullptr;
    }
    spec->vref = kMainVolume;
    spec->parid = folderidforpath(dir);
    posixnametomac(path.substr(dir.size() + 1), spec->name);
    return f;
}

int isencodedfile(int16_t vol, int32_t dir)
{
    std::string folder = encodefolder();
    return !folder.empty() && pathforfolderid(vol, dir) == folder;
}

std::string remotename(const std::string& leaf)
{
    std::string unix;
    for (size_t i = 0; i < leaf.size(); i++) {
        if (leaf[i] == ' ') {
            unix += '_';
        } else if (leaf.compare(i, 3, "\xE2\x80\xA2") == 0) { // U+2022, the bullet
            unix += '.';
            i += 2;
        } else {
            unix += leaf[i];
        }
    }
    return unix;
}

std::string localname(const std::string& remote)
{
    std::string leaf = remote;
    // Not an exact inverse of remotename: "a_b" comes back as "a b" even if it never had a blank,
    // and periods stay periods.
    std::replace(leaf.begin(), leaf.end(), '_', ' ');
    return leaf;
}

std::string sendername(const std::string& leaf, int addext, OSType creator, OSType type, uint8_t* rsrc, uint8_t* binary)
{
    uint8_t name[256];
    size_t n = std::min<size_t>(leaf.size(), 255);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, leaf.data(), n);
    ICFileSuffix(name, addext, creator, type, rsrc, binary);
    return remotename(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
}

SendEncoding sendencoding(const SessionSettings& c, OSType type, bool rsrcfork)
{
    bool anytype = type != fourcc("TEXT") || c.BinaryTEXT;
    // MacBinary wins when both formats are on. A 'TEXT' file with BinaryTEXT off still goes as
    // BinHex when rsrcfork is set.
    if (c.Binary && anytype)
        return kSendMacBinary;
    if (rsrcfork || (c.BinHex && anytype))
        return kSendBinHex;
    return kSendPlain;
}

std::string selectedname(const std::string& selection)
{
    std::string name = selection.substr(0, kSelectedNameMax);
    // The line ends of a selection over several rows are blanks in a name.
    for (char& c : name)
        if (uint8_t(c) < 0x20)
            c = ' ';
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

bool takeselectedname(SessionRecord* s, std::string* name)
{
    if (!s || !s->termwindow || !selnotempty(s))
        return false;
    char* text = nullptr;
    const int32_t n = getselection(&text, 0, 0);
    *name = n > 0 ? selectedname(std::string(text, size_t(n))) : std::string();
    // getselection leaves the buffer to its caller, and the selection is dropped even when no text
    // came.
    delete[] text;
    selreset(s);
    return n > 0;
}

// The host command of an IND$FILE transfer and the local name of a host file.
#include "transfer/indfilecommand.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "core/session.h"
#include "platform/files.h"
#include "terminal/terminal.h"
#include "transfer/filemap.h"
#include "transfer/indfile.h"
#include "transfer/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

std::string number(const char* format, uint32_t v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned long>(v));
    return buf;
}

// The data-set options of a put on TSO.
std::string tsooptions(const SessionSettings& st)
{
    static const char* const kFormat[] = {"", "f", "v", "u"};
    static const char* const kUnits[] = {"", " tracks", " cylinders", " avblock"};
    std::string o;
    if (st.recfm >= 1 && st.recfm <= 3) {
        o += std::string(" recfm(") + kFormat[st.recfm] + ")";
        if (st.lrecl)
            o += number(" lrecl(%lu)", st.lrecl);
        if (st.blksize)
            o += number(" blksize(%lu)", st.blksize);
    }
    if (st.units >= 1 && st.units <= 3) {
        o += kUnits[st.units];
        if (st.primespace) {
            o += number(" space(%lu", st.primespace);
            if (st.secondspace)
                o += number(",%lu", st.secondspace);
            o += ")";
        }
    }
    return o;
}

// CMS knows record formats F and V only; U leaves the format and length out.
std::string cmsoptions(const SessionSettings& st)
{
    if (st.recfm != 1 && st.recfm != 2)
        return "";
    std::string o = st.recfm == 1 ? " recfm f" : " recfm v";
    if (st.lrecl)
        o += number(" lrecl %lu", st.lrecl);
    return o;
}

} // namespace

std::string indfilecommand(const SessionSettings& st, const std::string& command, uint16_t direction,
                           const std::string& hostname)
{
    constexpr uint16_t kTso = 0, kCms = 2;
    const bool get = direction == 1;
    std::string o;
    if (st.ascii_flag)
        o += " ascii";
    if (st.cr_flag)
        o += " crlf";
    if (!get) {
        if (st.append_flag)
            o += " append";
        if (st.vm_flag == kTso)
            o += tsooptions(st);
        else if (st.vm_flag == kCms)
            o += cmsoptions(st);
    }
    if (!o.empty() && st.vm_flag != kTso)
        o = " (" + o.substr(1);
    return command + (get ? " get " : " put ") + hostname + o;
}

std::string indfilelocalname(const std::string& hostname)
{
    std::string out;
    int runs = 0;
    for (size_t i = 0; i < hostname.size(); i++) {
        if (hostname[i] != ' ') {
            out.push_back(hostname[i]);
            continue;
        }
        while (i + 1 < hostname.size() && hostname[i + 1] == ' ')
            i++;
        if (out.empty())
            continue; // blanks before the name
        if (++runs == 2 || i + 1 == hostname.size())
            break;
        out.push_back('.');
    }
    return out;
}

std::string indfilehostname(const std::string& localname, bool binary, const std::string& textsuffix)
{
    auto keep = [](const std::string& part) {
        std::string out;
        for (unsigned char c : part)
            if (out.size() < 8 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                out.push_back(char(c));
        return out;
    };
    std::string name = localname, extension;
    const size_t bullet = localname.find('\xA5');
    const size_t dot = localname.rfind('.');
    if (bullet != std::string::npos) {
        name = localname.substr(0, bullet);
        extension = localname.substr(bullet + 1);
    } else if (dot != std::string::npos && dot > 0 && localname.size() - dot - 1 <= 3) {
        name = localname.substr(0, dot);
        extension = localname.substr(dot + 1);
    }
    std::string host = keep(name);
    extension = keep(extension);
    if (!extension.empty())
        return host + " " + extension + " ";
    if (binary)
        return host + " BIN ";
    return host + (textsuffix.empty() ? std::string(" TXT") : " " + textsuffix.substr(1)) + " ";
}

bool indfilebinary(const std::string& name, int useic)
{
    uint8_t p[256];
    ctopstr(name.c_str(), p, sizeof p);
    OSType creator = 0, type = 0;
    uint8_t binary = 0;
    return ICFileMap(p, useic, &creator, &type, &binary) == noErr && binary != 0;
}

const char* indfilestart(SessionRecord* s, bool noenter)
{
    if (!s || !s->ibm3270mode)
        return "IND$FILE transfers need a 3270 session";
    SessionScope scope(s);
    FtState& f = hostftof(s);
    if (f.state != kFtIdle)
        return "A host file transfer is running already";
    if (f.localname.empty() || f.hostname.empty())
        return "Both Mac and Host filenames are required";
    const SessionSettings& st = s->settings;
    const uint16_t direction = f.direction;
    if (direction == 1 && !st.append_flag && !st.allow_overwrite) {
        const std::string folder = f.folder.empty() ? pathforfolderid(st.downvref, st.downdirid) : f.folder;
        struct stat info;
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool exists = dir >= 0 && fstatat(dir, f.localname.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (dir >= 0)
            close(dir);
        if (exists)
            return "Protect is selected:  Mac target file already exists";
    }
    uint8_t name[256];
    std::string command = "IND$FILE";
    if (getstrres(name, 132, 1) && name[0])
        command.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    const std::string text = indfilecommand(st, command, direction, f.hostname);
    const std::string localname = f.localname, hostname = f.hostname;
    ft_arm(localname.c_str(), hostname.c_str(), direction);
    f.ascii = st.ascii_flag;
    f.crlf = st.cr_flag;
    f.append = st.append_flag;
    f.replace = st.allow_overwrite;
    term_actions.actionmade({.s = emdp, .a = {'A', 'X'}});
    for (unsigned char c : text)
        term_actions.actionmade({.s = emdp, .a = {64, c}});
    if (!noenter)
        term_actions.actionmade({.s = emdp, .a = {'P', 'E'}});
    return nullptr;
}

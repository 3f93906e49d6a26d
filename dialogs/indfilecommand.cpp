// The host command of an IND$FILE transfer and the local name of a host file.
#include "dialogs/indfilecommand.h"

#include <cstdio>

namespace {

// Builds the command line that starts a host transfer, and turns a host file name into a local
// one. Each option is appended with its own leading blank, so an absent one leaves no gap.
// Data-set options join only on a put, and only for the two host systems that have them here.
std::string number(const char* format, uint32_t v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned long>(v));
    return buf;
}

// The data-set options of a put on TSO.
std::string tsooptions(const SessionSettings& st)
{
    // Entry 0 is a filler so that settings 1 to 3 index both tables directly; the range checks
    // below keep other values away from them.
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
        // Space needs a unit, and the second amount needs the first: units 2, primespace 5 and
        // secondspace 3 give " cylinders space(5,3)".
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
    // Outside TSO a parenthesis opens the list. The first option's blank is dropped for it: "
    // ascii crlf" becomes " (ascii crlf".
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
        // Stops on the last blank of the run, so that i + 1 below tells whether the name ends here
        // and a trailing run adds no dot.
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

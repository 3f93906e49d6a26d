// The other side of the events: a launch that finds the program running
// hands its documents and URLs over, and the command-line client sends one
// event of the suite and prints the reply.
#include "app/appleevents.h"

#include "config/strings.h"
#include "core/mainloop.h"
#include "dialogs/dialogs.h"
#include "platform/macroman.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Long enough for a quit that waits for connections, or a copy that waits for a busy session.
constexpr int kReplyTimeoutMs = 120000;

// One row for each event the command line can send: the class it belongs to and what may follow
// its name.
struct EventName {
    const char* id;
    OSType eventclass;
    enum { kNone, kText, kOptionalText, kFiles } operand; // kText: an empty text when none is given
};

const EventName kEvents[] = {
    {"oapp", kCoreEventClass, EventName::kNone},    {"odoc", kCoreEventClass, EventName::kFiles},
    {"pdoc", kCoreEventClass, EventName::kFiles},   {"quit", kCoreEventClass, EventName::kNone},
    {"GURL", kURLSuite, EventName::kText},          {"FURL", kURLSuite, EventName::kText},
    {"slep", kSleepSuite, EventName::kNone},        {"exec", kQuorSuite, EventName::kText},
    {"send", kQuorSuite, EventName::kText},         {"cut ", kQuorSuite, EventName::kNone},
    {"copy", kMiscSuite, EventName::kOptionalText}, {"past", kQuorSuite, EventName::kOptionalText},
    {"TgWd", kQuorSuite, EventName::kOptionalText}, {"stat", kQuorSuite, EventName::kNone},
};

// Packs a name into a four-byte code, first character highest. Short names are filled with blanks
// and long ones cut, so "cut" matches the table's "cut " and "quits" would match "quit".
OSType idcode(const std::string& id)
{
    std::string four = (id + "    ").substr(0, 4);
    return (uint32_t(uint8_t(four[0])) << 24) | (uint32_t(uint8_t(four[1])) << 16) | (uint32_t(uint8_t(four[2])) << 8) |
        uint8_t(four[3]);
}

} // namespace

// A URL names its scheme before a colon; a file name does not, or exists.
bool launchargisurl(const std::string& arg)
{
    size_t colon = arg.find(':');
    // An existing file wins, so a document with a colon in its name is still opened as a file.
    if (colon == std::string::npos || colon == 0 || access(arg.c_str(), F_OK) == 0)
        return false;
    for (size_t i = 0; i < colon; i++) {
        char c = arg[i];
        // Only scheme characters may come before the colon: "telnet:host" passes, while "/tmp/a:b"
        // fails at the slash.
        if (!(std::isalnum(uint8_t(c)) || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return std::isalpha(uint8_t(arg[0])) != 0;
}

namespace {

// Gives an empty string when the path cannot be resolved, which callers take as no such file. The
// full path is needed because a running program resolves relative names from its own directory.
std::string absolute(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Prints a reply: the result on standard output, an error on standard error; the exit status.
int reportreply(int16_t rc, const AppleEvent& reply)
{
    // The exit status tells the cases apart: 3 when the program is not running, 1 for a missing
    // reply or an error in it, and 0 for success. Usage mistakes give 2 in aesendmain.
    if (rc == procNotFound) {
        std::fprintf(stderr, "quorvel: Quorvel is not running\n");
        return 3;
    }
    if (rc != 0) {
        std::fprintf(stderr, "quorvel: no reply (error %d)\n", int(rc));
        return 1;
    }
    std::string text, errs;
    aegetparamtext(&reply, keyDirectObject, typeWildCard, &text);
    aegetparamtext(&reply, keyErrorString, typeWildCard, &errs);
    if (!text.empty()) {
        std::string out = macromantoutf8(text.data(), text.size());
        // Reply lines end in a carriage return, which a Unix terminal would not show as a new
        // line.
        for (char& c : out)
            if (c == '\r')
                c = '\n';
        std::fputs(out.c_str(), stdout);
        if (out.back() != '\n')
            std::fputc('\n', stdout);
    }
    // Tested after the result is printed, so a reply that holds both text and an error shows both.
    if (reply.error != 0) {
        std::fprintf(stderr, "quorvel: error %d%s%s\n", int(reply.error), errs.empty() ? "" : ": ",
                     macromantoutf8(errs.data(), errs.size()).c_str());
        return 1;
    }
    return 0;
}

int sendevent(const AppleEvent& e)
{
    AppleEvent reply;
    int16_t rc = aesendevent(e, &reply, kReplyTimeoutMs, true);
    return reportreply(rc, reply);
}

AppleEvent makeevent(OSType eventclass, OSType eventid)
{
    AppleEvent e;
    e.eventclass = eventclass;
    e.eventid = eventid;
    return e;
}

} // namespace

// Here argv[0] is the event's name, not the program's; the operands start at 1.
int aesendmain(int argc, char** argv)
{
    if (argc < 1) {
        std::fprintf(stderr, "usage: quorvel --send EVENT [TEXT... | FILE...]\n  events:");
        for (const EventName& n : kEvents)
            std::fprintf(stderr, " %.4s", n.id);
        std::fprintf(stderr, "\n  TEXT \"-\" reads the text from standard input\n");
        return 2;
    }
    OSType id = idcode(argv[0]);
    const EventName* name = nullptr;
    // Codes are compared, not strings, so the padding done by idcode applies to both sides.
    for (const EventName& n : kEvents)
        if (idcode(n.id) == id)
            name = &n;
    if (!name) {
        std::fprintf(stderr, "quorvel: no event \"%s\" in the suite\n", argv[0]);
        return 2;
    }
    AppleEvent e = makeevent(name->eventclass, id);
    if (name->operand == EventName::kFiles) {
        std::vector<std::string> paths;
        for (int i = 1; i < argc; i++) {
            std::string p = absolute(argv[i]);
            // One bad path stops the command before anything is sent, so the program does not open
            // only part of the list.
            if (p.empty()) {
                std::fprintf(stderr, "quorvel: no such file: %s\n", argv[i]);
                return 2;
            }
            paths.push_back(p);
        }
        std::string list = aepathlist(paths);
        // The list is sent even when no file was named.
        aeputparam(&e, keyDirectObject, typeAEList, list.data(), list.size());
    } else if (name->operand == EventName::kText || (name->operand == EventName::kOptionalText && argc > 1)) {
        std::string text;
        // A "-" means standard input only when it is the sole operand; among other words it is
        // plain text.
        if (argc == 2 && std::strcmp(argv[1], "-") == 0) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
                text.append(buf, n);
        } else {
            // The words are joined by single blanks, so spacing the shell removed is not restored.
            for (int i = 1; i < argc; i++)
                text += (i > 1 ? " " : "") + std::string(argv[i]);
        }
        // Event text travels in Mac Roman; reportreply converts the answer back.
        std::string mac = utf8tomacroman(text);
        aeputparam(&e, keyDirectObject, typeChar, mac.data(), mac.size());
    }
    return sendevent(e);
}

// Returns 1 when another instance took the work, with its outcome in exitstatus, and 0 when this
// launch is to go on, with exitstatus left untouched.
int32_t aelaunch(int argc, char** argv, int* exitstatus)
{
    int32_t rc = aeserverstart();
    std::vector<std::string> urls, files;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // Empty arguments and options are passed over here.
        if (arg.empty() || arg[0] == '-')
            continue;
        if (launchargisurl(arg))
            urls.push_back(arg);
        else if (std::string p = absolute(arg); !p.empty())
            files.push_back(p);
    }
    if (rc == 1) {
        // Another Quorvel runs: it opens what this launch was given.
        int status = 0;
        if (!files.empty()) {
            AppleEvent e = makeevent(kCoreEventClass, kAEOpenDocuments);
            std::string list = aepathlist(files);
            aeputparam(&e, keyDirectObject, typeAEList, list.data(), list.size());
            // Results are combined by bits, so one failure is enough to make the status nonzero.
            status |= sendevent(e);
        }
        // Files share one event, but each URL needs its own.
        for (const std::string& url : urls) {
            AppleEvent e = makeevent(kURLSuite, fourcc("GURL"));
            aeputparam(&e, keyDirectObject, typeChar, url.data(), url.size());
            status |= sendevent(e);
        }
        if (files.empty() && urls.empty())
            status |= sendevent(makeevent(kCoreEventClass, kAEOpenApplication));
        *exitstatus = status;
        return 1;
    }
    // Without the event socket the launch still goes on; only scripting is lost. Otherwise
    // aeserverstop is registered to run at exit.
    if (rc < 0)
        std::fprintf(stderr, "Quorvel: scripting is off: the event socket %s cannot be made\n", aesocketpath().c_str());
    else if (exit_hook(aeserverstop) < 0)
        error(generalmessage(252)); // the exit list is full
    // In the first instance URLs are posted to the program itself, as the same event another
    // launch would send. Files are not posted here; they only keep the default session from being
    // opened.
    for (const std::string& url : urls) {
        AppleEvent e = makeevent(kURLSuite, fourcc("GURL"));
        aeputparam(&e, keyDirectObject, typeChar, url.data(), url.size());
        aepostlocal(e);
    }
    // A launch with nothing to open opens the default session, as the desktop's "oapp" asks.
    if (urls.empty() && files.empty())
        aepostlocal(makeevent(kCoreEventClass, kAEOpenApplication));
    return 0;
}

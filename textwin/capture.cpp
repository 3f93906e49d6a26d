// Capture: lines that leave the screen, whole screens, raw received bytes and
// literal text (traces, event lines) to the text window, the capture file and
// the printer.
#include "textwin/textwinint.h"

#include "config/globalconfig.h"
#include "config/strings.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "terminal/vtreport.h"
#include "terminal/vtservices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Sends terminal output to up to three places, each switched by its own setting: the text window
// through textwappend, a file through logappend and the printer through vtprintchars.
// capturecommand turns the modes on and off, logopen picks and opens the file, and logclose writes
// out pending bytes and closes it. The open file is held in the session's capturefp, which file
// capture shares with printer output redirected to a file, so neither use may close it while the
// other still needs it. If logappend finds no file open and the user gives none, it switches
// capture off.
constexpr OSType kTextType = fourcc("TEXT");

// Raw capture is held both in the settings and in the terminal record, so the two must be cleared
// together.
void captureflagsoff(SessionRecord* s)
{
    s->settings.capturefile = 0;
    s->settings.rawcapture = 0;
    s->term.rawcapture = 0;
    s->term.captureon = 0;
}

// The default capture file: the window's title and the capture suffix, in the session's folder.
void defaultcapturefile(SessionRecord* s, FileSpec* out)
{
    char title[256] = {0};
    WindowPtr w = s->termwindow ? s->termwindow : s->textwindow;
    if (w)
        getwtitle(w, title, sizeof title);
    std::string name = title[0] ? title : "Quorvel";
    name += " capture.txt";
    // Colon and slash separate folders in paths, so a title containing them would not work as a
    // plain file name.
    for (char& c : name)
        if (c == ':' || c == '/')
            c = '-';
    // Cutting from the front keeps the suffix. A title of 60 characters plus the 12 of "
    // capture.txt" makes 72, so the first 9 are dropped.
    if (name.size() > 63)
        name.erase(0, name.size() - 63);
    makefsspec(s->docvref, s->docdirid ? s->docdirid : kRootFolder, name.c_str(), out);
}

} // namespace

// Returns 1 with capturefp open for appending, or 0 if the user cancels or the file cannot be
// opened. The dialog appears when `ask` is set or no file has been chosen yet.
int32_t logopen(int16_t ask)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    TextWindowState& tw = s->tw;
    if (!tw.capture.chosen || ask) {
        FileDialogReply reply;
        FileSpec def = tw.capture.file;
        if (!tw.capture.chosen)
            defaultcapturefile(s, &def);
        reply.vref = def.vref;
        reply.parid = def.parid;
        uint8_t name[64] = {0};
        // Names here are Pascal strings with the length in the first byte, hence one byte more
        // than the length is copied.
        std::memcpy(name, def.name, std::min<size_t>(def.name[0], 63) + 1);
        static const char prompt[] = "Capture to file:";
        uint8_t pprompt[64];
        pprompt[0] = uint8_t(sizeof prompt - 1);
        std::memcpy(pprompt + 1, prompt, sizeof prompt - 1);
        if (queryputfile(pprompt, name, &reply, kTextType) <= 0 || !reply.good)
            return 0;
        tw.capture.file = replyspec(reply);
        tw.capture.chosen = 1;
        tw.capture.suffixadded = reply.suffixadded;
    }
    // Closing waits until the dialog has been answered, so cancelling leaves a capture already
    // under way untouched.
    logclose();
    FILE* f = nullptr;
    if (fsspecexists(tw.capture.file)) {
        // Capture only ever appends; a link at the leaf is refused.
        f = fspfopen(tw.capture.file, "ab", kFilePrivate);
        if (!f) {
            errornumber(fileopenerr, oserrfromerrno(errno));
            return 0;
        }
    } else {
        const OSErr e = createfile(tw.capture.file, editcreator ? editcreator : fourcc("3278"), kTextType,
                                   kFilePrivate);
        // A duplicate name is no failure: the file exists after all, and opening it for append
        // keeps its contents.
        if (e != noErr && e != dupFNErr) {
            errornumber(filecreateerr, e);
            return 0;
        }
        f = fspfopen(tw.capture.file, "ab", kFilePrivate);
        if (!f) {
            errornumber(fileopenerr, oserrfromerrno(errno));
            return 0;
        }
    }
    tw.capturefp = f;
    return 1;
}

void logclose()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    // Pending bytes go out before the file closes. With no file open they stay in the handle.
    if (logdatahandle && gethandlesize(logdatahandle) > 0 && s->tw.capturefp) {
        const int32_t n = gethandlesize(logdatahandle);
        std::fwrite(hptr(logdatahandle), 1, size_t(n), s->tw.capturefp);
        sethandlesize(logdatahandle, 0);
    }
    if (s->tw.capturefp) {
        std::fclose(s->tw.capturefp);
        // Null is how logappend and capturecommand recognise that no file is open.
        s->tw.capturefp = nullptr;
    }
}

// Opens a file first if none is open, even for zero bytes. Returns 0 when the bytes were written,
// otherwise -1.
int32_t logappend(const uint8_t* bytes, size_t length)
{
    SessionRecord* s = emdp;
    if (!s)
        return -1;
    if (!s->tw.capturefp && !logopen(1)) {
        // Asked once: capture goes off here, not through another screen save.
        captureflagsoff(s);
        return -1;
    }
    if (length == 0)
        return 0;
    // Flushing on each call hands the data to the system at once, so it does not wait in the
    // stream's buffer if the program ends early.
    if (std::fwrite(bytes, 1, length, s->tw.capturefp) != length || std::fflush(s->tw.capturefp) != 0) {
        // A stream's error mark stays set until cleared; the file remains open and later appends
        // can try again.
        clearerr(s->tw.capturefp);
        error(filewriteerr);
        return -1;
    }
    return 0;
}

// The capture file takes precedence over the window, and scroll matters only for the window.
int32_t logliteral(const uint8_t* bytes, size_t length, int16_t scroll)
{
    SessionRecord* s = emdp;
    if (!s || !bytes)
        return -1;
    if (s->settings.capturefile)
        return logappend(bytes, length);
    textwappend(reinterpret_cast<const char*>(bytes), length, scroll);
    return 0;
}

// Lines reach the text window while it captures, and while the session logs
// into it (logging without a capture file).
bool linestowindow(const SessionRecord* s)
{
    return s->settings.capturetextwindow || (s->tw.sessionlogging && !s->settings.capturefile);
}

void captureline(const uint8_t* row, size_t length)
{
    SessionRecord* s = emdp;
    if (!s || !row)
        return;
    const SessionSettings& c = s->settings;
    // Decided once for the whole line, so the text and its line end go to the same place even if
    // logappend turns file capture off in between.
    const bool window = linestowindow(s);
    if (!window && !c.capturefile && !c.printall)
        return;
    // Screen rows are padded with spaces to full width. A row that is all blank shrinks to nothing
    // and is captured as just a line end.
    while (length > 0 && row[length - 1] == ' ')
        length--;
    static const uint8_t cr = '\r';
    static const uint8_t lf = '\n'; // a capture file's lines end as this system's text files do
    if (length > 0) {
        if (window)
            textwappend(reinterpret_cast<const char*>(row), length, 0);
        if (c.capturefile)
            logappend(row, length);
        if (c.printall)
            vtprintchars(row, length);
    }
    // The text went in without scrolling; only the line end scrolls, so the window moves once per
    // line.
    if (window)
        textwappend("\r", 1, 1);
    // Tested again because the append above may have switched capture off after a cancelled
    // dialog; going on would ask a second time.
    if (s->settings.capturefile)
        logappend(&lf, 1);
    if (c.printall)
        vtprintchars(&cr, 1);
}

// Returns the rows from top to bottom without trailing spaces, each closed by CR, so a blank row
// gives a lone CR. The result is empty when there is no screen to read.
std::string capturescreentext(SessionRecord* s)
{
    std::string text;
    if (!s->term.screen.screenchars || linelength == 0)
        return text;
    for (int32_t r = 0; r < s->term.screen.screenrows; r++) {
        const uint8_t* row = emrowchars(s->term.screen, r);
        size_t n = linelength;
        while (n > 0 && row[n - 1] == ' ')
            n--;
        text.append(reinterpret_cast<const char*>(row), n);
        text.push_back('\r');
    }
    return text;
}

void capturescreen()
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    const SessionSettings& c = s->settings;
    const bool window = linestowindow(s);
    if (!window && !c.capturefile && !c.printall)
        return;
    const std::string text = capturescreentext(s);
    if (text.empty())
        return;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (window)
        textwappend(text.data(), text.size(), 1);
    if (c.capturefile) {
        // The file gets a copy with LF line ends, while the window and the printer use the CR
        // text.
        std::string lines = text;
        std::replace(lines.begin(), lines.end(), '\r', '\n');
        logappend(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
    }
    if (s->settings.printall)
        vtprintchars(p, text.size());
}

// Shift alone redirects printer output to the file, option with shift captures raw bytes, option
// alone captures lines and logs, and no modifier captures lines. With newfile zero, the command
// turns off a mode already running. The logging flags are cleared first in every case.
void capturecommand(int16_t newfile, uint16_t modifiers)
{
    SessionRecord* s = emdp;
    if (!s)
        return;
    TextWindowState& tw = s->tw;
    SessionSettings& c = s->settings;
    tw.sessionlogging = tw.protocollogging = 0;
    s->telnet.datalogging = 0;
    const bool option = modifiers & optionKey, shift = modifiers & shiftKey;
    const bool capturing = c.capturefile || c.rawcapture;
    if (shift && !option) {
        if (!newfile && tw.printoutputtofile) {
            tw.printoutputtofile = 0;
            s->printserial = uint8_t(tw.savedprintserial);
            c.vtprintaddlf = tw.savedaddlf;
            // The file is closed only if capture is not using it too.
            if (!capturing)
                logclose();
            return;
        }
        // A new file is always asked for; on/off reuses the chosen one.
        if (newfile ? !logopen(1) : (!tw.capturefp && !logopen(0)))
            return;
        // The printer settings are saved only on the first switch; choosing another file later
        // would otherwise save the redirected values over the user's own.
        if (!tw.printoutputtofile) {
            tw.printoutputtofile = 1;
            tw.savedprintserial = s->printserial;
            tw.savedaddlf = c.vtprintaddlf;
            s->printserial = 1;
            c.vtprintaddlf = 0;
        }
        return;
    }
    if (!newfile && capturing) {
        if (!tw.printoutputtofile) {
            if (c.capturefile)
                capturescreen();
            logclose();
        }
        c.capturefile = 0;
        c.rawcapture = 0;
        s->term.rawcapture = 0;
        return;
    }
    if (!logopen(int16_t(newfile)))
        return;
    // Line capture and raw capture exclude each other, so each branch sets one and clears the
    // other.
    if (option && shift) {
        c.rawcapture = 1;
        s->term.rawcapture = 1;
        c.capturefile = 0;
    } else {
        c.capturefile = 1;
        c.rawcapture = 0;
        s->term.rawcapture = 0;
        if (option)
            tw.sessionlogging = tw.protocollogging = s->telnet.datalogging = 1;
    }
}

// Returns 0 also when archiving is off or the file cannot be located; only a failed rename gives
// -1.
int32_t filearchive(const char* name)
{
    SessionRecord* s = emdp;
    if (!s || !name || !globalsettings.archivedownload)
        return 0;
    FileSpec spec;
    // The file set aside is the received one, in the folder downloads go to.
    if (makefsspec(s->settings.downvref, s->settings.downdirid, name, &spec) != noErr)
        return 0;
    // At most 26 characters are kept so that the suffix always fits, for 30 in all; "data.txt"
    // becomes "data.txt.old".
    std::string aside(name, std::min<size_t>(std::strlen(name), 26));
    aside += ".old";
    uint8_t pname[64];
    pname[0] = uint8_t(std::min<size_t>(aside.size(), 63));
    std::memcpy(pname + 1, aside.data(), pname[0]);
    // renamefile replaces a file already of the new name.
    return renamefile(spec, pname) == noErr ? 0 : -1;
}

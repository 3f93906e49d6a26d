// Saving text: the text window's whole text, or the terminal selection, saved,
// appended, saved as or appended to a chosen file; an edit-only session's
// window takes its file's name.
#include "textwin/textwinint.h"

#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "terminal/terminal.h"
#include "terminal/windowplace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr OSType kTextType = fourcc("TEXT");
constexpr OSType kCreator = fourcc("3278");

void pstring(uint8_t* out, const std::string& text, size_t cap)
{
    const size_t n = std::min(text.size(), cap - 1);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

// Writes over a file through a temporary file and a rename (so a failure
// leaves the old bytes), or appends; 0, or the error.
OSErr writetext(const FileSpec& file, const std::string& text, bool append)
{
    if (!append)
        return writewholefile(pathfromfsspec(file), text, 0666);
    FILE* f = fspfopen(file, "ab");
    if (!f)
        return oserrfromerrno(errno);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    return ok && closed ? noErr : ioErr;
}

// An edit-only session's file becomes its document: the window takes its
// name, and a first save gives the file a resource fork with the window's
// places, sizes and fonts.
void becomedocument(SessionRecord* s, const FileSpec& file, bool first)
{
    TextWindowState& tw = s->tw;
    setemdpresvol(file.vref, file.parid);
    s->settings.textfile = file;
    savetextwindname(s);
    if (!first)
        return;
    fspcreateresfile(file, kCreator, kTextType);
    const OSErr e = reserror();
    if (e != noErr && e != dupFNErr) { // a fork already there serves as it is
        errornumber(generalmessage(121), e);
        return;
    }
    tw.documentpresent = 1;
    tw.newdocument = 0;
    s->unsaved = 0;
    s->term.win.hasdocument = 1;
    saveonewindpos(s, 1);
}

} // namespace

FileSpec replyspec(const FileDialogReply& reply)
{
    FileSpec f;
    f.vref = reply.vref;
    f.parid = reply.parid;
    std::memcpy(f.name, reply.name, std::min<size_t>(reply.name[0], 63) + 1);
    return f;
}

int32_t querytextsave(SessionRecord* s)
{
    int32_t r = queryeditchange(s);
    if (r != 1)
        return r;
    getcontext(s);
    uint16_t mode = s->textwindowmode;
    s->textwindowmode = 1;
    int32_t saved = savetext('T', 1);
    s->textwindowmode = mode;
    if (saved == 0)
        return -1; // not saved: the window stays with its text
    s->tempdocument = 0;
    return 0;
}

int32_t savetext(int16_t kind, int16_t textwindowmode)
{
    SessionRecord* s = emdp;
    if (!s)
        return 0;
    TextWindowState& tw = s->tw;
    const bool fromwindow = s->textwindowmode && tw.te;
    std::string text;
    TextFileRecord* rec;
    if (fromwindow) {
        if (kind == 'S' && !tw.edited)
            return 0;
        text = tw.te->text;
        if (textwindowmode)
            textcrstolfs(s, text);
        rec = &tw.textsave;
    } else {
        char* sel = nullptr;
        const int32_t n = getselection(&sel, 1, 0);
        if (n <= 0 || !sel) {
            delete[] sel;
            return 0;
        }
        text.assign(sel, size_t(n));
        delete[] sel;
        std::replace(text.begin(), text.end(), '\r', '\n'); // the screen's lines, as a text file here
        rec = &tw.selsave;
    }
    if (!rec->chosen) {
        if (kind == 'S')
            kind = 'T';
        else if (kind == 'A')
            kind = 'B';
    }
    if (kind == 'S' || kind == 'A') {
        if (!fsspecexists(rec->file)) {
            errornumber(fileopenerr, fnfErr);
            return 0;
        }
        // Not written whole: the window keeps its text and its changed mark.
        if (writetext(rec->file, text, kind == 'A') != noErr) {
            error(filewriteerr);
            return 0;
        }
        if (fromwindow)
            seteditchanged(s, 0);
        return 1;
    }
    if (kind != 'T' && kind != 'B')
        return 0;

    char name[256] = {0};
    std::snprintf(name, sizeof name, "%.*s", int(s->namecopy[0]), reinterpret_cast<const char*>(s->namecopy + 1));
    const std::string prompt = std::string(kind == 'T' ? "Save the text of \"" : "Append the text of \"") + name +
        "\" to:";
    uint8_t pprompt[256];
    pstring(pprompt, prompt, sizeof pprompt);
    FileDialogReply reply;
    if (rec->chosen) {
        reply.vref = rec->file.vref;
        reply.parid = rec->file.parid;
    } else if (s->unsaved) {
        reply.vref = s->kind == kConnEditOnly ? docvol : sessionvol;
        reply.parid = s->kind == kConnEditOnly ? docdir : sessiondir;
    }
    uint8_t defname[64] = {0};
    char title[256] = {0};
    if (fromwindow && s->textwindow)
        getwtitle(s->textwindow, title, sizeof title);
    pstring(defname, title[0] ? std::string(title) : std::string(untitledstr()), 64);
    if (queryputfile(pprompt, defname, &reply, kTextType) <= 0 || !reply.good)
        return 0;
    const FileSpec chosen = replyspec(reply);
    const bool existed = fsspecexists(chosen);
    if (!existed && kind == 'B') {
        const OSErr e = createfile(chosen, kCreator, kTextType);
        if (e != noErr) {
            errornumber(filecreateerr, e);
            return 0;
        }
    }
    const OSErr e = writetext(chosen, text, kind == 'B');
    if (e != noErr) {
        errornumber(existed || kind == 'B' ? filewriteerr : filecreateerr, e);
        return 0;
    }
    if (!existed || (myEvent.modifiers & optionKey)) {
        FinderInfo info;
        getfinderinfo(chosen, &info);
        info.type = kTextType;
        info.creator = kCreator;
        setfinderinfo(chosen, info);
        if (myEvent.modifiers & optionKey)
            tw.documentpresent = 1;
    }
    // Save As never removes the file the window came from: it stays as it was.
    rec->file = chosen;
    rec->chosen = 1;
    rec->suffixadded = reply.suffixadded;
    if (fromwindow)
        seteditchanged(s, 0);
    if (s->kind == kConnEditOnly && fromwindow)
        becomedocument(s, chosen, !existed || tw.newdocument || s->unsaved);
    return 1;
}

int32_t textwopenfile(const FileSpec& file)
{
    SessionRecord* s = emdp;
    if (!s || !s->tw.te)
        return -1;
    FILE* f = fspfopen(file, "rb");
    if (!f)
        return -1;
    const int32_t r = textwload(f, nullptr);
    std::fclose(f);
    if (r != 0)
        return r;
    s->tw.textsave.file = file;
    s->tw.textsave.chosen = 1;
    seteditchanged(s, 0);
    tesetsel(0, 0, s->tw.te, s->tw.noantialias);
    savetextwindname(s);
    return 0;
}

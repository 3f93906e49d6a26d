// The four file choosers: open a file, choose a file or a folder, choose a
// folder, and name a file to save; and the choices made through them: a
// file's name, a file's type and a program's creator.  They share one frame: nothing in the
// background, the front windows shown inactive, the program kept running
// while the chooser is up, the windows put back afterwards.
#include "dialogs/items.h"

#include "config/globalconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "terminal/passes.h"
#include "terminal/activate.h"
#include "terminal/clipboard.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "platform/navigation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const uint8_t txtsuffix[] = "\x04.txt";
const uint8_t editsuffix[] = "\x05.edit";

namespace {

struct ChooserFrame {
    uint16_t savedmodal = 0;
    WindowPtr front = nullptr;
    WindowPtr remembered = nullptr;
};

void framebegin(ChooserFrame& f)
{
    f.savedmodal = modaldialog;
    f.front = frontwindow();
    emwdeactivate(0);
    if (modaldialog && f.front) {
        windactivate(f.front, 0);
        f.remembered = f.front;
    }
    tetoscrap(0);
    // While the chooser is up the loop's events wait in the queue: the
    // background passes run, and nothing the user does elsewhere is dispatched.
    modaldialog = 1;
}

void frameend(ChooserFrame& f)
{
    modaldialog = f.savedmodal;
    if (f.remembered && iswindow(f.remembered))
        windactivate(f.remembered, 1);
    else if (!modaldialog && f.front && iswindow(f.front))
        activatewinddialogs(f.front, activeFlag);
}

std::string chooserpstr(const uint8_t* p)
{
    return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

// The reply's file names the place to start when it names anything.
void startfrom(const FileDialogReply* reply, NavRequest* r)
{
    if (reply->parid != 0 || reply->name[0] != 0) {
        r->startvol = reply->vref ? reply->vref : kMainVolume;
        r->startdir = reply->parid ? reply->parid : curdir;
        r->startname = chooserpstr(reply->name);
    } else {
        r->startvol = curvol;
        r->startdir = curdir;
    }
}

void copyspec(const FileSpec& spec, FileDialogReply* reply)
{
    reply->vref = spec.vref;
    reply->parid = spec.parid;
    std::memcpy(reply->name, spec.name, sizeof reply->name);
}

int32_t choose(FileDialogReply* reply, NavKind kind, int32_t typecount, const OSType* types)
{
    if (!reply || chkbackground() == 1)
        return -1;
    reply->good = 0;
    ChooserFrame f;
    framebegin(f);
    NavRequest r;
    r.kind = kind;
    startfrom(reply, &r);
    r.typecount = int16_t(typecount < 0 ? -1 : typecount);
    r.types = types;
    FileSpec chosen;
    bool ok = navrun(
        r, &chosen, [](void*) { MyNavCallBack(); }, nullptr);
    frameend(f);
    if (ok) {
        copyspec(chosen, reply);
        reply->good = 1;
    }
    return reply->good;
}

} // namespace

void MyNavCallBack()
{
    if (modaldialog && tk_cur)
        bkrd_service(1);
}

int32_t querygetfile(FileDialogReply* reply, int32_t typecount, const OSType* types)
{
    return choose(reply, kNavGetFile, typecount, types);
}

int32_t querychooseobject(FileDialogReply* reply, int32_t typecount, const OSType* types)
{
    return choose(reply, kNavChooseObject, typecount, types);
}

int32_t SelectDirectory(int16_t* vol, int32_t* dir)
{
    if (chkbackground() == 1)
        return 255;
    ChooserFrame f;
    framebegin(f);
    NavRequest r;
    r.kind = kNavChooseFolder;
    r.startvol = vol && *vol ? *vol : kMainVolume;
    r.startdir = dir ? *dir : 0;
    FileSpec chosen;
    bool ok = navrun(
        r, &chosen, [](void*) { MyNavCallBack(); }, nullptr);
    frameend(f);
    if (!ok)
        return 0;
    // The chosen folder's own id, which also becomes the default folder.
    int32_t id = folderidforpath(pathfromfsspec(chosen));
    if (vol)
        *vol = chosen.vref;
    if (dir)
        *dir = id;
    curvol = chosen.vref;
    curdir = id;
    return 1;
}

int32_t queryputfile(const uint8_t* prompt, uint8_t* name, FileDialogReply* reply, OSType filetype)
{
    if (!reply)
        return -1;
    reply->good = 0;
    reply->suffixadded = 0;
    if (chkbackground() == 1)
        return -1;
    if (name && filetype == fourcc("TEXT") && addtxtsuffix && !CheckSuffix(name, txtsuffix) &&
        !CheckSuffix(name, editsuffix) && name[0] + txtsuffix[0] <= 63) {
        AppendStr(name, txtsuffix);
        reply->suffixadded = 1;
    }
    NavRequest r;
    r.kind = kNavPutFile;
    startfrom(reply, &r);
    r.startname = chooserpstr(name);
    r.title = chooserpstr(prompt);
    for (;;) {
        ChooserFrame f;
        framebegin(f);
        FileSpec chosen;
        bool ok = navrun(
            r, &chosen, [](void*) { MyNavCallBack(); }, nullptr);
        frameend(f);
        if (!ok)
            return reply->good;
        if (fsspecexists(chosen)) {
            char question[300];
            std::snprintf(question, sizeof question, "\xD2%.*s\xD3 already exists. Replace it?", chosen.name[0],
                          reinterpret_cast<const char*>(chosen.name + 1));
            if (!queryok(question, nullptr)) {
                // Back to the chooser, where the user was.
                r.startvol = chosen.vref;
                r.startdir = chosen.parid;
                r.startname = chooserpstr(chosen.name);
                continue;
            }
        }
        copyspec(chosen, reply);
        reply->good = 1;
        return 1;
    }
}

uint32_t filerename(uint8_t* name, int16_t length, int16_t kind)
{
    if (chkbackground() || !emdp || length <= 0)
        return 0;
    FileDialogReply reply;
    reply.vref = emdp->transfervol;
    reply.parid = emdp->transferdir;
    if (kind == 10) {
        querygetfile(&reply, -1, nullptr);
    } else {
        uint8_t proposed[64];
        size_t n = std::min<size_t>(std::strlen(reinterpret_cast<char*>(name)), 63);
        proposed[0] = uint8_t(n);
        std::memcpy(proposed + 1, name, n);
        uint8_t prompt[256];
        const char* p = prompttext(18);
        prompt[0] = uint8_t(std::min<size_t>(std::strlen(p), 255));
        std::memcpy(prompt + 1, p, prompt[0]);
        queryputfile(prompt, proposed, &reply, fourcc("TEXT"));
    }
    if (!reply.good)
        return 0;
    emdp->transfervol = reply.vref;
    emdp->transferdir = reply.parid;
    size_t n = std::min<size_t>(reply.name[0], size_t(length - 1));
    std::memcpy(name, reply.name + 1, n);
    name[n] = 0;
    return 1;
}

// The Finder type and creator of what a chooser gave; false when it gave
// nothing, or an item without Finder information (a program or folder).
static bool choseninfo(const FileDialogReply& reply, OSType* type, OSType* creator)
{
    return reply.good &&
        InfoFile(reply.vref, reply.parid, reply.name, creator, type, nullptr, nullptr, nullptr) == noErr;
}

uint32_t getfiletype(OSType* type)
{
    FileDialogReply reply;
    querygetfile(&reply, -1, nullptr);
    OSType t, c;
    if (!choseninfo(reply, &t, &c))
        return 1;
    *type = t;
    return 0;
}

uint32_t getfilecreator(OSType* creatorout)
{
    FileDialogReply reply;
    const OSType types[] = {fourcc("APPL"), fourcc("TEXT")};
    querychooseobject(&reply, 2, types);
    OSType t, c;
    if (!choseninfo(reply, &t, &c))
        return 1;
    *creatorout = c;
    return 0;
}

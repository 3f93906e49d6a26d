// The File Transfer menu: the current session's transfer options, and the
// requests that start transfers (run by the dispatcher from the main loop),
// or the SCP and IND$FILE dialogs.  For an edit-only window the send items
// upload the window's text file through the frontmost terminal session.
#include "menus/menus.h"

#include "config/strings.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/textedit.h"
#include "platform/windows.h"
#include "textwin/textwin.h"
#include "transfer/transfer.h"
#include "transfer/transferdialogs.h"

#include <cstring>

namespace {

void request(SessionRecord* s, uint16_t code)
{
    s->transferrequest = code;
    run_zmodem = code;
}

void refreshtransfer(SessionRecord* s)
{
    menucheck(s);
    setzconfupdate();
}

void bringforward()
{
    if (FTdialog)
        wm_selectwindow(FTdialog);
}

// The session of the frontmost terminal window that is connected and not shrunk.
SessionRecord* topterminal()
{
    for (WindowPtr w = frontwindow(); w; w = getnextwindow(w))
        for (int i = 0; i < conncount; i++) {
            SessionRecord* s = conns[i];
            if (s && s->termwindow == w && s->connected && !s->collapsed)
                return s;
        }
    return nullptr;
}

// Wrapping and unwrapping act on the whole text; the selection stays.
void wholetext(SessionRecord* s, void (*change)(SessionRecord*))
{
    TEHandle te = s->tw.te;
    const int32_t start = te->selstart, end = te->selend;
    tesetsel(0, 0, te, s->tw.noantialias);
    change(s);
    tesetsel(start, end, te, s->tw.noantialias);
}

// Saves edited text to the window's file; false when it is not saved (a
// failed write, a Save As cancelled) or the window has no file.
bool savetextfile(SessionRecord* s)
{
    savetext('S', 1);
    return !s->tw.edited && s->tw.textsave.chosen && s->tw.textsave.file.name[0];
}

// Uploads the text window's file through the frontmost terminal session.
void uploadtext(SessionRecord* text, int16_t item)
{
    if (FTdialog) {
        bringforward();
        return;
    }
    SessionRecord* target = topterminal();
    if (!target) {
        error(generalmessage(429));
        return;
    }
    const bool wrap = target->settings.autoupwrap != 0;
    if (wrap)
        wholetext(text, textwwrap);
    if (!savetextfile(text)) {
        if (wrap)
            wholetext(text, textwunwrap);
        return;
    }
    const FileSpec file = text->tw.textsave.file;
    // Unwrapped again once sent, as the person wrote it.
    auto unwrap = [&] {
        if (!wrap || invalidconn(text))
            return;
        getcontext(text);
        wholetext(text, textwunwrap);
        savetext('S', 1);
    };
    getcontext(target);
    if (target->ibm3270mode) {
        target->transfervol = file.vref;
        target->transferdir = file.parid;
        wm_selectwindow(target->termwindow);
        keydp = target; // the dialog works on the key session
        keywindow = target->termwindow;
        pc3270putfile(pathforfolderid(file.vref, file.parid), macnametoposix(file.name));
        getcontext(text);
        return;
    }
    if (ZModemInit() != 0) {
        request(target, kNoTransfer);
        error(generalmessage(325));
        unwrap();
        getcontext(text);
        return;
    }
    request(target, kZmodemAutoReceive);
    SessionSettings& t = target->settings;
    const uint16_t batch = t.batch, binary = t.Binary, binhex = t.BinHex, binarytext = t.BinaryTEXT,
                   translate = t.zmtranslate;
    t.Binary = text->settings.Binary;
    t.BinHex = text->settings.BinHex;
    t.BinaryTEXT = text->settings.BinaryTEXT;
    if (text->settings.tablenumber != 0)
        t.zmtranslate = 0;
    autorzstring = 1;
    uint8_t name[64];
    std::memcpy(name, file.name, sizeof name);
    switch (item) {
    case 12:
        if (t.ZModem == 1)
            ZTransmit(name, file.vref, file.parid);
        else if (t.ZModem == 2)
            SCPTransmit(name, file.vref, file.parid);
        else
            XTransmit(name, file.vref, file.parid);
        break;
    case 19:
        ZTransmit(name, file.vref, file.parid);
        break;
    case 15:
        t.batch = 0;
        XTransmit(name, file.vref, file.parid);
        break;
    case 14:
    case 17:
    case 21:
    case 23:
        t.batch = 1;
        XTransmit(name, file.vref, file.parid);
        break;
    default:
        break;
    }
    if (!invalidconn(target)) {
        request(target, kNoTransfer);
        // The target's own settings are back as they were before the upload.
        target->settings.batch = batch;
        target->settings.Binary = binary;
        target->settings.BinHex = binhex;
        target->settings.BinaryTEXT = binarytext;
        target->settings.zmtranslate = translate;
    }
    run_zmodem = 0;
    unwrap();
    getcontext(text);
}

} // namespace

void menutransfer(int16_t item)
{
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return;
    // A text window's options are its own; the other items upload its text.
    if ((s->kind == kConnEditOnly || s->textwindowmode) && (item < 1 || item > 10)) {
        if (s->tw.te && !s->tw.te->text.empty())
            uploadtext(s, item);
        return;
    }
    const uint16_t mods = currentmodifiers();
    SessionSettings& c = s->settings;
    switch (item) {
    case 1:
        menufile(8); // Type File Name: the File menu's own command
        break;
    case 2:
        choosedownloadfolder(s);
        setzconfupdate();
        break;
    case 3:
        c.ZAutoReceive = !c.ZAutoReceive;
        refreshtransfer(s);
        break;
    case 4:
        c.autounstuff = !c.autounstuff;
        refreshtransfer(s);
        break;
    case 5:
        c.autodecode = !c.autodecode;
        refreshtransfer(s);
        break;
    case 7:
        c.Binary = 0;
        c.BinHex = 0;
        refreshtransfer(s);
        break;
    case 8:
        c.Binary = 1;
        c.BinHex = 0;
        refreshtransfer(s);
        break;
    case 9:
        c.Binary = 0;
        c.BinHex = 1;
        refreshtransfer(s);
        break;
    case 10:
        c.BinaryTEXT = !c.BinaryTEXT;
        refreshtransfer(s);
        break;
    case 12:
    case 13: {
        bool receive = item == 13 || (mods & shiftKey);
        if (s->ibm3270mode) {
            pc3270dialog(receive ? 1 : 0);
        } else if (FTdialog) {
            bringforward();
        } else if (c.ZModem == 2) {
            scpdialog(receive ? 1 : 0);
        } else if (receive) {
            request(s, kProtocolReceive);
        } else {
            autorzstring = (mods & optionKey) ? 0 : 1;
            request(s, kProtocolSend);
        }
        break;
    }
    case 15:
        request(s, kXmodemSend);
        break;
    case 16:
        request(s, kXmodemReceive);
        break;
    case 17:
        request(s, kYmodemSend);
        break;
    case 18:
        request(s, kYmodemReceive);
        break;
    case 19:
        autorzstring = (mods & optionKey) ? 0 : 1;
        request(s, kZmodemSend);
        break;
    case 20:
        request(s, kZmodemReceive);
        break;
    case 21:
        scpdialog(0);
        break;
    case 22:
        scpdialog(1);
        break;
    case 23:
    case 24:
        if (s->ibm3270mode)
            pc3270dialog(item == 24 ? 1 : 0);
        break;
    default:
        break;
    }
}

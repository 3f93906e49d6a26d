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
    if (savetext('S', 1) != 0)
        return;
    FileSpec file = text->settings.textfile;
    getcontext(target);
    if (target->ibm3270mode) {
        target->transfervol = file.vref;
        target->transferdir = file.parid;
        wm_selectwindow(target->termwindow);
        pc3270dialog(0);
        getcontext(text);
        return;
    }
    if (ZModemInit() != 0) {
        request(target, kNoTransfer);
        error(generalmessage(325));
        getcontext(text);
        return;
    }
    request(target, kZmodemAutoReceive);
    uint16_t binary = target->settings.Binary, binhex = target->settings.BinHex;
    target->settings.Binary = text->settings.Binary;
    target->settings.BinHex = text->settings.BinHex;
    autorzstring = 1;
    uint8_t name[64];
    std::memcpy(name, file.name, sizeof name);
    uint16_t batch = target->settings.batch;
    switch (item) {
    case 12:
        if (target->settings.ZModem == 1)
            ZTransmit(name, file.vref, file.parid);
        else if (target->settings.ZModem == 2)
            SCPTransmit(name, file.vref, file.parid);
        else
            XTransmit(name, file.vref, file.parid);
        break;
    case 19:
        ZTransmit(name, file.vref, file.parid);
        break;
    case 15:
        target->settings.batch = 0;
        XTransmit(name, file.vref, file.parid);
        break;
    case 14:
    case 17:
    case 21:
    case 23:
        target->settings.batch = 1;
        XTransmit(name, file.vref, file.parid);
        break;
    default:
        break;
    }
    if (!invalidconn(target)) {
        target->settings.batch = batch;
        request(target, kNoTransfer);
        target->settings.Binary = binary;
        target->settings.BinHex = binhex;
    }
    run_zmodem = 0;
    getcontext(text);
}

} // namespace

void menutransfer(int16_t item)
{
    SessionRecord* s = emdp;
    if (invalidconn(s))
        return;
    if (s->kind == kConnEditOnly || s->textwindowmode) {
        if (item >= 12)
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
    case 3: c.ZAutoReceive = !c.ZAutoReceive; refreshtransfer(s); break;
    case 4: c.autounstuff = !c.autounstuff; refreshtransfer(s); break;
    case 5: c.autodecode = !c.autodecode; refreshtransfer(s); break;
    case 7: c.Binary = 0; c.BinHex = 0; refreshtransfer(s); break;
    case 8: c.Binary = 1; c.BinHex = 0; refreshtransfer(s); break;
    case 9: c.Binary = 0; c.BinHex = 1; refreshtransfer(s); break;
    case 10: c.BinaryTEXT = !c.BinaryTEXT; refreshtransfer(s); break;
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
    case 15: request(s, kXmodemSend); break;
    case 16: request(s, kXmodemReceive); break;
    case 17: request(s, kYmodemSend); break;
    case 18: request(s, kYmodemReceive); break;
    case 19:
        autorzstring = (mods & optionKey) ? 0 : 1;
        request(s, kZmodemSend);
        break;
    case 20: request(s, kZmodemReceive); break;
    case 21: scpdialog(0); break;
    case 22: scpdialog(1); break;
    case 23:
    case 24:
        if (s->ibm3270mode)
            pc3270dialog(item == 24 ? 1 : 0);
        break;
    default:
        break;
    }
}

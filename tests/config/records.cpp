// 'CONF' 0 and 'CONF' 2: fixtures written byte by byte from the record
// layouts below (not by our writer), read back, written again.
#include "config/confrecord.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Width 2 is a word, -2 a word holding a signed byte, 1 a byte, 4 a long.
struct StoredField {
    // Byte offset from the start of the record. Values of more than one byte are stored with the
    // high byte first.
    uint16_t offset;
    int8_t width;
    // The first record version that contains the field. In an older record the bytes at this
    // offset mean nothing and the default applies.
    uint8_t since;
    // Compared after a cast to 32 bits, so a negative default appears in two's complement:
    // 0xFFFFFFFC stands for -4.
    uint32_t dflt;
    // The lambdas capture nothing and so convert to plain function pointers. The cast to uint32_t
    // lets one comparison serve members of different types; a signed member is sign-extended by
    // it.
    uint32_t (*get)(const SessionSettings&);
};

// One table drives both the bytes put into a fixture and the values expected back, so a new field
// needs a row here to be covered. The order of rows does not matter, which is why offsets 484 to
// 487 can stand last. The gaps at 38, 52 and 256 are the terminal type list and the two palettes,
// which have tests of their own.
const StoredField kSessionLayout[] = {
    {4, 2, 1, 3, [](const SessionSettings& s) { return uint32_t(s.okeypad); }},
    {6, 2, 1, 1, [](const SessionSettings& s) { return uint32_t(s.usekeymacros); }},
    {8, 2, 1, 0, [](const SessionSettings& s) { return uint32_t(s.ibm_keymode); }},
    {10, 2, 1, 1, [](const SessionSettings& s) { return uint32_t(s.blockcurs); }},
    {12, 2, 1, 1, [](const SessionSettings& s) { return uint32_t(s.changecurs); }},
    {14, 2, 1, 0, [](const SessionSettings& s) { return uint32_t(s.escmap); }},
    {16, 2, 1, 0, [](const SessionSettings& s) { return uint32_t(s.ba_bs); }},
    {18, 2, 1, 0, [](const SessionSettings& s) { return uint32_t(s.crtonl); }},
    {20, 2, 1, 1, [](const SessionSettings& s) { return uint32_t(s.typeahead); }},
    {22, 2, 2, 1, [](const SessionSettings& s) { return uint32_t(s.nullsareblanks); }},
    {24, 2, 2, 1, [](const SessionSettings& s) { return uint32_t(s.squeezeblanks); }},
    {26, 2, 2, 0, [](const SessionSettings& s) { return uint32_t(s.curseekmode); }},
    {28, 1, 2, 1, [](const SessionSettings& s) { return uint32_t(s.wrap_around); }},
    {34, 2, 3, 0, [](const SessionSettings& s) { return uint32_t(s.autoshrink); }},
    {36, 2, 4, 0, [](const SessionSettings& s) { return uint32_t(s.shiftfield); }},
    {50, 2, 6, 1, [](const SessionSettings& s) { return uint32_t(s.ocolor); }},
    {150, 2, 8, 0, [](const SessionSettings& s) { return uint32_t(s.disposeonclose); }},
    {158, 2, 8, 5, [](const SessionSettings& s) { return uint32_t(s.oconntype); }},
    {160, 2, 9, 0, [](const SessionSettings& s) { return uint32_t(s.nvtkeypad); }},
    {162, 2, 10, 0, [](const SessionSettings& s) { return uint32_t(s.capturetextwindow); }},
    {164, 2, 10, 0, [](const SessionSettings& s) { return uint32_t(s.capturefile); }},
    {166, 2, 10, 1, [](const SessionSettings& s) { return uint32_t(s.reserved166); }},
    {168, 2, 10, 0, [](const SessionSettings& s) { return uint32_t(s.editdownwrap); }},
    {170, 2, 11, 0, [](const SessionSettings& s) { return uint32_t(s.reserved170); }},
    {172, -2, 13, 1, [](const SessionSettings& s) { return uint32_t(s.vtjumpscroll); }},
    {174, 2, 13, 0, [](const SessionSettings& s) { return uint32_t(s.reserved174); }},
    {176, 2, 13, 0, [](const SessionSettings& s) { return uint32_t(s.logerase); }},
    {178, 2, 13, 0, [](const SessionSettings& s) { return uint32_t(s.editupwrap); }},
    {180, 2, 13, 24, [](const SessionSettings& s) { return uint32_t(s.olinecount); }},
    {182, 2, 13, 80, [](const SessionSettings& s) { return uint32_t(s.olinelength); }},
    {184, 2, 13, 0, [](const SessionSettings& s) { return uint32_t(s.ibm_type); }},
    {186, 2, 14, 0, [](const SessionSettings& s) { return uint32_t(s.forceconn); }},
    {188, 2, 15, 1, [](const SessionSettings& s) { return uint32_t(s.openonce); }},
    {192, 2, 17, 0, [](const SessionSettings& s) { return uint32_t(s.nosleep); }},
    {194, 2, 18, 1, [](const SessionSettings& s) { return uint32_t(s.scrollbackon); }},
    {196, 2, 18, 0, [](const SessionSettings& s) { return uint32_t(s.oauthenticate); }},
    {198, 2, 18, 0, [](const SessionSettings& s) { return uint32_t(s.oencrypt); }},
    {200, 2, 19, 0, [](const SessionSettings& s) { return uint32_t(s.pastematch); }},
    {202, 2, 19, 0, [](const SessionSettings& s) { return uint32_t(s.pastedelay); }},
    {204, 2, 19, 0, [](const SessionSettings& s) { return uint32_t(s.pastepause); }},
    {206, 4, 19, 0, [](const SessionSettings& s) { return uint32_t(s.scrollmax); }},
    {210, 1, 19, 19, [](const SessionSettings& s) { return uint32_t(s.xoffbyte); }},
    {211, 1, 19, 0, [](const SessionSettings& s) { return uint32_t(s.xonbyte); }},
    {212, 1, 19, 3, [](const SessionSettings& s) { return uint32_t(s.vtcontrolbyte3); }},
    {214, -2, 20, 1, [](const SessionSettings& s) { return uint32_t(s.keepbit7); }},
    {216, 1, 21, 1, [](const SessionSettings& s) { return uint32_t(s.keymacrosignorecaps); }},
    {217, 1, 21, 0, [](const SessionSettings& s) { return uint32_t(s.printall); }},
    {218, 1, 21, 1, [](const SessionSettings& s) { return uint32_t(s.drawtopbuttons); }},
    {219, 1, 21, 1, [](const SessionSettings& s) { return uint32_t(s.drawq3controls); }},
    {220, 1, 21, 1, [](const SessionSettings& s) { return uint32_t(s.usehighchars); }},
    {222, 2, 21, 60, [](const SessionSettings& s) { return uint32_t(s.literalpause); }},
    {224, 2, 21, 0, [](const SessionSettings& s) { return uint32_t(s.reserved224); }},
    {226, -2, 21, 0, [](const SessionSettings& s) { return uint32_t(s.printserial); }},
    {228, 2, 21, 1, [](const SessionSettings& s) { return uint32_t(s.reserved228); }},
    {230, 2, 21, 5, [](const SessionSettings& s) { return uint32_t(s.reserved230); }},
    {234, 2, 21, 1, [](const SessionSettings& s) { return uint32_t(s.tdrawincount); }},
    {236, 2, 21, 1, [](const SessionSettings& s) { return uint32_t(s.tdrawoutcount); }},
    {238, 2, 21, 0, [](const SessionSettings& s) { return uint32_t(s.tabthreshold); }},
    {240, 2, 21, 0, [](const SessionSettings& s) { return uint32_t(s.ibmpasteskipx); }},
    {242, 2, 21, 0, [](const SessionSettings& s) { return uint32_t(s.oscourierprint); }},
    {244, 2, 21, 1, [](const SessionSettings& s) { return uint32_t(s.vtprintaddlf); }},
    {246, 2, 21, 1, [](const SessionSettings& s) { return uint32_t(s.printaddpage); }},
    {248, 2, 21, 1, [](const SessionSettings& s) { return uint32_t(s.drawtopzone); }},
    {250, 2, 21, 0, [](const SessionSettings& s) { return uint32_t(s.copymode); }},
    {252, 2, 21, 1, [](const SessionSettings& s) { return uint32_t(s.reserved252); }},
    {254, 2, 22, 1, [](const SessionSettings& s) { return uint32_t(s.crtocr); }},
    {352, 2, 22, 0, [](const SessionSettings& s) { return uint32_t(s.promptupdate); }},
    {354, 2, 22, 0, [](const SessionSettings& s) { return uint32_t(s.vtaddnewline); }},
    {356, 2, 23, 0, [](const SessionSettings& s) { return uint32_t(s.optionismetakey); }},
    {358, 2, 24, 0, [](const SessionSettings& s) { return uint32_t(s.printcolor); }},
    {360, 2, 25, 0, [](const SessionSettings& s) { return uint32_t(s.editchanged); }},
    {362, 2, 26, 1, [](const SessionSettings& s) { return uint32_t(s.openconnects); }},
    {364, 2, 27, 0, [](const SessionSettings& s) { return uint32_t(s.ovt220nocontrol); }},
    {368, 2, 28, 1, [](const SessionSettings& s) { return uint32_t(s.ousehostcolor); }},
    {370, 2, 28, 1, [](const SessionSettings& s) { return uint32_t(s.vtprintprompt); }},
    {372, 2, 28, 0, [](const SessionSettings& s) { return uint32_t(s.vtbswraps); }},
    {374, 2, 29, 1, [](const SessionSettings& s) { return uint32_t(s.vtdoblink); }},
    {376, 2, 30, 0, [](const SessionSettings& s) { return uint32_t(s.oRIZIfkeys); }},
    {380, 2, 31, 1, [](const SessionSettings& s) { return uint32_t(s.vtprintserialaddff); }},
    {382, 2, 31, 0, [](const SessionSettings& s) { return uint32_t(s.usesocks); }},
    {384, 2, 31, 1, [](const SessionSettings& s) { return uint32_t(s.globalsocks); }},
    {386, 2, 31, 72, [](const SessionSettings& s) { return uint32_t(s.tprintQDleftmarg); }},
    {388, 2, 31, 48, [](const SessionSettings& s) { return uint32_t(s.tprintserialpagelen); }},
    {390, 2, 31, 6, [](const SessionSettings& s) { return uint32_t(s.tprintserialtopmarg); }},
    {392, 2, 31, 10, [](const SessionSettings& s) { return uint32_t(s.tprintserialleftmarg); }},
    {394, 2, 31, 57, [](const SessionSettings& s) { return uint32_t(s.tprintserialnumberline); }},
    {396, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.Binary); }},
    {398, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.protocol); }},
    {400, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.ZModem); }},
    {402, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.ZAutoReceive); }},
    {404, 4, 32, 600, [](const SessionSettings& s) { return uint32_t(s.XModemtimeout); }},
    {408, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.XModemCRC); }},
    {410, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.XModem1K); }},
    {412, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.batch); }},
    {414, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.ZEscapeCtl); }},
    {416, 4, 32, 600, [](const SessionSettings& s) { return uint32_t(s.ZTimeout); }},
    {420, 4, 32, 0, [](const SessionSettings& s) { return uint32_t(s.ZBufferSize); }},
    {424, 4, 32, 10, [](const SessionSettings& s) { return uint32_t(s.ZRetries); }},
    {428, 4, 32, 1024, [](const SessionSettings& s) { return uint32_t(s.ZPacket); }},
    {432, 4, 32, 4096, [](const SessionSettings& s) { return uint32_t(s.ZWindow); }},
    {436, 4, 32, 0, [](const SessionSettings& s) { return uint32_t(s.Zcrcq); }},
    {440, 4, 32, 0x3F3F3F3F, [](const SessionSettings& s) { return uint32_t(s.textcreator); }},
    {444, 4, 32, 0x3F3F3F3F, [](const SessionSettings& s) { return uint32_t(s.binarytype); }},
    {448, 4, 32, 0x3F3F3F3F, [](const SessionSettings& s) { return uint32_t(s.binarycreator); }},
    {452, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.BinaryTEXT); }},
    {454, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.autounstuff); }},
    {456, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.serialstrip7); }},
    {458, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.convertnl); }},
    {460, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.BinHex); }},
    {462, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.ICsuffixtype); }},
    {464, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.ICtypesuffix); }},
    {466, 2, 32, 80, [](const SessionSettings& s) { return uint32_t(s.zoomwidth); }},
    {468, 2, 32, 72, [](const SessionSettings& s) { return uint32_t(s.tprintQDtopmarg); }},
    {470, 2, 32, 72, [](const SessionSettings& s) { return uint32_t(s.tprintQDbottommarg); }},
    {472, 2, 32, 72, [](const SessionSettings& s) { return uint32_t(s.tprintQDrightmarg); }},
    {474, 2, 32, 0, [](const SessionSettings& s) { return uint32_t(s.autodownwrap); }},
    {476, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.autoupwrap); }},
    {478, 2, 32, 75, [](const SessionSettings& s) { return uint32_t(s.autowrapwidth); }},
    {480, 2, 32, 1, [](const SessionSettings& s) { return uint32_t(s.zmtranslate); }},
    {482, 2, 33, 1, [](const SessionSettings& s) { return uint32_t(s.showtimer); }},
    {488, 2, 34, 15, [](const SessionSettings& s) { return uint32_t(s.hscrollheight); }},
    {490, 2, 35, 0, [](const SessionSettings& s) { return uint32_t(s.dontbeep); }},
    {492, 2, 35, 0, [](const SessionSettings& s) { return uint32_t(s.showcursorpos); }},
    {494, 2, 35, 0, [](const SessionSettings& s) { return uint32_t(s.showxy); }},
    {496, 2, 35, 0, [](const SessionSettings& s) { return uint32_t(s.ibm5250keymode); }},
    {498, 2, 36, 1, [](const SessionSettings& s) { return uint32_t(s.ibm_extended); }},
    {500, 2, 36, 1, [](const SessionSettings& s) { return uint32_t(s.ibm_basecolor); }},
    {502, 2, 36, 1, [](const SessionSettings& s) { return uint32_t(s.ibm_pasteerase); }},
    {504, 2, 37, 0, [](const SessionSettings& s) { return uint32_t(s.ibm_nofallback); }},
    {506, 2, 38, 1, [](const SessionSettings& s) { return uint32_t(s.autodecode); }},
    {508, 2, 38, 0, [](const SessionSettings& s) { return uint32_t(s.keepalive); }},
    {510, 2, 38, 0, [](const SessionSettings& s) { return uint32_t(s.autoreconnect); }},
    {512, 2, 39, 0, [](const SessionSettings& s) { return uint32_t(s.ousehostcoloruserback); }},
    {514, 2, 40, 1, [](const SessionSettings& s) { return uint32_t(s.obcemode); }},
    {516, 2, 41, 1, [](const SessionSettings& s) { return uint32_t(s.vtprinteject); }},
    {518, 2, 41, 0, [](const SessionSettings& s) { return uint32_t(s.ibmaltkeymode); }},
    {520, 2, 42, 1, [](const SessionSettings& s) { return uint32_t(s.vtdounderline); }},
    {522, 2, 43, 0, [](const SessionSettings& s) { return uint32_t(s.newdatanotify); }},
    {524, 2, 44, 2, [](const SessionSettings& s) { return uint32_t(s.vm_flag); }},
    {526, 2, 44, 0, [](const SessionSettings& s) { return uint32_t(s.append_flag); }},
    {528, 2, 44, 1, [](const SessionSettings& s) { return uint32_t(s.allow_overwrite); }},
    {530, 2, 44, 1, [](const SessionSettings& s) { return uint32_t(s.ascii_flag); }},
    {532, 2, 44, 1, [](const SessionSettings& s) { return uint32_t(s.cr_flag); }},
    {534, 2, 44, 0, [](const SessionSettings& s) { return uint32_t(s.recfm); }},
    {536, 2, 44, 0, [](const SessionSettings& s) { return uint32_t(s.units); }},
    {538, 4, 44, 0, [](const SessionSettings& s) { return uint32_t(s.lrecl); }},
    {542, 4, 44, 0, [](const SessionSettings& s) { return uint32_t(s.blksize); }},
    {546, 4, 44, 0, [](const SessionSettings& s) { return uint32_t(s.primespace); }},
    {550, 4, 44, 0, [](const SessionSettings& s) { return uint32_t(s.secondspace); }},
    {554, 2, 44, 0, [](const SessionSettings& s) { return uint32_t(s.autoentab); }},
    {556, 2, 44, 8, [](const SessionSettings& s) { return uint32_t(s.autoentabwidth); }},
    {558, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.sshprotocol); }},
    {560, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.ssh1cipher); }},
    {562, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.sshreserved); }},
    {564, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.sshremotecommand); }},
    {566, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.sshnopty); }},
    {568, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.sshpopup); }},
    {570, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.ssh1tis); }},
    {572, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.ssh1agentfwd); }},
    {574, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.sshcompression); }},
    {576, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.sshrsakey); }},
    {578, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.verticalcurs); }},
    {580, 2, 45, 0, [](const SessionSettings& s) { return uint32_t(s.showprotocolevents); }},
    {582, 2, 46, 3, [](const SessionSettings& s) { return uint32_t(s.csh_flag); }},
    {584, 2, 46, 0, [](const SessionSettings& s) { return uint32_t(s.scpoption); }},
    {586, 2, 47, 0, [](const SessionSettings& s) { return uint32_t(s.forwardcredentials); }},
    {588, 2, 48, 1, [](const SessionSettings& s) { return uint32_t(s.telnetdialogcheck); }},
    {590, 2, 48, 1, [](const SessionSettings& s) { return uint32_t(s.offernaws); }},
    {592, 4, 48, 0xFFFFFFFC, [](const SessionSettings& s) { return uint32_t(s.encryptoutmask); }},
    {596, 4, 48, 0xFFFFFFFC, [](const SessionSettings& s) { return uint32_t(s.encryptinmask); }},
    {600, 2, 49, 0, [](const SessionSettings& s) { return uint32_t(s.vtaddcr); }},
    {602, 2, 49, 0, [](const SessionSettings& s) { return uint32_t(s.vtapplechars); }},
    {604, 2, 50, 0, [](const SessionSettings& s) { return uint32_t(s.scpaltcommand); }},
    {606, 2, 50, 0, [](const SessionSettings& s) { return uint32_t(s.rawcapture); }},
    {608, 2, 51, 0, [](const SessionSettings& s) { return uint32_t(s.scpsendopt1); }},
    {610, 2, 51, 0, [](const SessionSettings& s) { return uint32_t(s.scpsendopt2); }},
    {612, 2, 52, 1, [](const SessionSettings& s) { return uint32_t(s.vt100wrap); }},
    {614, 2, 52, 0, [](const SessionSettings& s) { return uint32_t(s.ovt16color); }},
    {616, 2, 53, 0, [](const SessionSettings& s) { return uint32_t(s.requirehostclose); }},
    {618, 2, 54, 0, [](const SessionSettings& s) { return uint32_t(s.usessl); }},
    {620, 2, 54, 0, [](const SessionSettings& s) { return uint32_t(s.sslexpired); }},
    {622, 2, 54, 0, [](const SessionSettings& s) { return uint32_t(s.sslanyroot); }},
    {624, 2, 54, 1, [](const SessionSettings& s) { return uint32_t(s.sslverifyhost); }},
    {626, 4, 54, 0, [](const SessionSettings& s) { return uint32_t(s.sslprotocol); }},
    {630, 2, 55, 1, [](const SessionSettings& s) { return uint32_t(s.promptonwindowclose); }},
    {632, 2, 56, 1, [](const SessionSettings& s) { return uint32_t(s.telnetprotocol); }},
    {634, 2, 56, 2, [](const SessionSettings& s) { return uint32_t(s.savedsendmode); }},
    {636, 2, 56, 1, [](const SessionSettings& s) { return uint32_t(s.savedkeepbit7); }},
    {638, 2, 56, 1, [](const SessionSettings& s) { return uint32_t(s.savedechomode); }},
    {640, 2, 56, 0, [](const SessionSettings& s) { return uint32_t(s.hostmacros); }},
    {642, 2, 57, 1, [](const SessionSettings& s) { return uint32_t(s.sshautologin); }},
    {484, 1, 33, 0, [](const SessionSettings& s) { return uint32_t(s.gsetdefaults[0]); }},
    {485, 1, 33, 15, [](const SessionSettings& s) { return uint32_t(s.gsetdefaults[1]); }},
    {486, 1, 33, 1, [](const SessionSettings& s) { return uint32_t(s.gsetdefaults[2]); }},
    {487, 1, 33, 14, [](const SessionSettings& s) { return uint32_t(s.gsetdefaults[3]); }},
};

// A value unlike the default and inside every field's accepted range.
uint32_t sample(const StoredField& f)
{
    // Adding the offset gives these fields different values, so a read from the wrong place shows.
    // The field at 404 (0x194) gets 0x01020494.
    if (f.width == 4 && f.offset != 626) // 626 is a choice of 0 to 5
        return 0x01020300u + f.offset;
    // A default of 1 gives 2, and other defaults give 1. So `usekeymacros` is stored as 2 and
    // `okeypad`, whose default is 3, as 1.
    return f.dflt == 1 ? 2 : 1;
}

// Writes `v` with the high byte first, byte by byte, so the result does not depend on the
// machine's own byte order. There is no bounds check: the caller makes sure that the field fits in
// the record.
void put(uint8_t* rec, const StoredField& f, uint32_t v)
{
    switch (f.width) {
    case 1:
        // Only the low eight bits are kept, so a sample or test value for a one-byte field must
        // not exceed 255.
        rec[f.offset] = uint8_t(v);
        break;
    case 4:
        rec[f.offset] = uint8_t(v >> 24);
        rec[f.offset + 1] = uint8_t(v >> 16);
        rec[f.offset + 2] = uint8_t(v >> 8);
        rec[f.offset + 3] = uint8_t(v);
        break;
    // Takes both 2 and -2, as a signed-byte field still occupies a whole word. A value of 300 is
    // stored as 0x01, 0x2C.
    default:
        rec[f.offset] = uint8_t(v >> 8);
        rec[f.offset + 1] = uint8_t(v);
        break;
    }
}

uint32_t storedwidth(const StoredField& f)
{
    // The sign of the width only tells how the value is read. A width of -2 takes two bytes in the
    // record, like 2.
    return f.width < 0 ? -f.width : f.width;
}

// A record of `len` bytes (exactly: overruns show under ASan) holding a
// sample in every field of `version` or older.
std::unique_ptr<uint8_t[]> fixture(int version, size_t len)
{
    std::unique_ptr<uint8_t[]> rec(new uint8_t[len]);
    // Fields newer than `version` stay zero in the fixture. A default such as 24 rows therefore
    // has to come from the decoder and cannot have been read from the record.
    std::memset(rec.get(), 0, len);
    // The version is the first word of the record. It is written without a length check, so `len`
    // must be at least 2.
    rec[0] = uint8_t(version >> 8);
    rec[1] = uint8_t(version);
    for (const StoredField& f : kSessionLayout) {
        // A field is stored only when it fits as a whole. With a length of 211 the byte at 210 is
        // written, and the one at 211 is left out.
        if (f.since > version || f.offset + storedwidth(f) > len)
            continue;
        uint32_t v = sample(f);
        // The sample for the keypad is 1, so a version 1 record holds 15 and the decoder has to
        // take 14 off again.
        if (f.offset == 4 && version == 1)
            v += 14; // version 1 stores the keypad 14 higher
        put(rec.get(), f, v);
    }
    return rec;
}

// Decodes into fresh settings, so a field the decoder skips shows its default. The problem bits
// are handed out only when asked for, and they replace whatever the variable held before.
SessionSettings readback(const uint8_t* rec, size_t len, uint32_t* problems = nullptr)
{
    SessionSettings s;
    // The last two arguments are the host and global colour maps. They are left null here; the
    // palette test calls the decoder itself in order to pass them.
    uint32_t p = decodesessionsettings(rec, len, &s, nullptr, nullptr);
    if (problems)
        *problems = p;
    return s;
}

// The parameter is the record version. The two tests below run once for each version in the list
// given to INSTANTIATE_TEST_SUITE_P.
class SessionRecordVersions : public ::testing::TestWithParam<int> { };

TEST_P(SessionRecordVersions, FieldsOfTheVersionAreReadTheRestKeepDefaults)
{
    int version = GetParam();
    auto rec = fixture(version, kSessionSettingsSize);
    SessionSettings s = readback(rec.get(), kSessionSettingsSize);
    for (const StoredField& f : kSessionLayout) {
        // The decision is made per field: at version 21 the field at 252 holds its sample, while
        // the one at 254, added in 22, holds its default of 1.
        uint32_t want = f.since <= version ? sample(f) : f.dflt;
        EXPECT_EQ(f.get(s), want) << "offset " << f.offset << " version " << version;
    }
    // The screen size in use is set from the stored rows and columns, which exist from version 13
    // on. For older versions the relation is not checked here.
    if (version >= 13) {
        EXPECT_EQ(s.screenrows, s.olinecount);
        EXPECT_EQ(s.screencols, s.olinelength);
    }
}

TEST_P(SessionRecordVersions, WritingBackStoresEveryFieldAtVersion57)
{
    int version = GetParam();
    auto rec = fixture(version, kSessionSettingsSize);
    SessionSettings s = readback(rec.get(), kSessionSettingsSize);
    std::vector<uint8_t> out(kSessionSettingsSize, 0);
    // The 0 is the `trydsdraw` value. It is a separate argument because it is not part of the
    // session settings, although the record has a place for it at offset 148.
    encodesessionsettings(s, 0, out.data());
    // Whatever version was read, the record comes out as version 57, with 1 in the word after it.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 57);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 1);
    // Read the written record as if it came from a document again.
    SessionSettings again = readback(out.data(), out.size());
    // Compares with the first reading and not with the samples, since an old record gave defaults
    // for its missing fields and those are what must survive the save.
    for (const StoredField& f : kSessionLayout) {
        if (f.offset == 360 || (f.offset >= 634 && f.offset <= 638))
            continue; // written as 0, or from the current telnet modes
        EXPECT_EQ(f.get(again), f.get(s)) << "offset " << f.offset << " version " << version;
    }
    // The edit-changed flag is cleared in the written record even if it was set when read: its
    // sample in the newer fixtures is 1.
    EXPECT_EQ(out[360], 0);
    EXPECT_EQ(out[361], 0);
}

TEST(SessionRecord, WriterStoresTheSameBytesAsTheLayout)
{
    // A version-57 fixture read and written again gives back the fixture's
    // bytes, apart from what the writer stores from elsewhere.
    auto rec = fixture(57, kSessionSettingsSize);
    SessionSettings s = readback(rec.get(), kSessionSettingsSize);
    // The expected bytes start as the fixture itself, and the entries of `elsewhere` are then laid
    // over them. A byte not named there must come back exactly as it was.
    std::vector<uint8_t> want(rec.get(), rec.get() + kSessionSettingsSize);
    // Pairs of offset and byte. A stored word takes two entries with the high byte first, so {156,
    // 0} and {157, 74} together are the word 74.
    const std::pair<size_t, uint8_t> elsewhere[] = {
        {2, 0},   {3, 1},                                            // word 1
        {29, 4},  {30, 1},                                           // session words never read
        {148, 0}, {149, 7},                                          // trydsdraw
        {152, 0}, {153, 0}, {154, 0}, {155, 9}, {156, 0}, {157, 74}, // font words
        {360, 0}, {361, 0},                                          // edit-changed flag: always 0
        {634, 0}, {635, 2}, {636, 0}, {637, 1}, {638, 0}, {639, 1},  // current telnet modes
    };
    for (auto [off, v] : elsewhere)
        want[off] = v;
    // The output starts as a copy of the fixture, so bytes the encoder leaves alone still match.
    // What the test proves concerns the bytes that are written.
    std::vector<uint8_t> out(rec.get(), rec.get() + kSessionSettingsSize);
    // The 7 is passed for `trydsdraw` and has to turn up at offset 149, the low byte of its word.
    encodesessionsettings(s, 7, out.data());
    for (size_t i = 0; i < kSessionSettingsSize; i++)
        EXPECT_EQ(out[i], want[i]) << "offset " << i;
}

// Nine versions and two tests make 18 cases. Version 1 brings in the shifted keypad value, and 21
// and 22 lie on both sides of the version that added the fields at 254, 352 and 354.
INSTANTIATE_TEST_SUITE_P(Versions, SessionRecordVersions, ::testing::Values(1, 5, 7, 21, 22, 28, 32, 56, 57));

TEST(SessionRecord, ShortRecordsGiveDefaultsForWhatIsMissing)
{
    // The lengths are chosen for where they cut. 2 leaves the version alone, 5 and 37 split the
    // words at 4 and 36, 100 ends inside the first palette, 211 falls between two single bytes,
    // and 643 loses the last byte of the final word.
    for (size_t len : {size_t(2), size_t(5), size_t(37), size_t(100), size_t(211), size_t(643)}) {
        // The fixture claims version 57 whatever its length, so a default can be due to the
        // missing bytes and not to the version.
        auto rec = fixture(57, len);
        SessionSettings s = readback(rec.get(), len);
        for (const StoredField& f : kSessionLayout) {
            // A field cut in half counts as missing. At length 643 the word at 642 would need 644
            // bytes, so `sshautologin` must be its default.
            uint32_t want = f.offset + storedwidth(f) <= len ? sample(f) : f.dflt;
            EXPECT_EQ(f.get(s), want) << "offset " << f.offset << " length " << len;
        }
    }
}

TEST(SessionRecord, OversizedRecordReadsTheKnownFields)
{
    size_t len = kSessionSettingsSize + 300;
    auto rec = fixture(57, len);
    // The tail is filled with a byte that matches no sample, so a decoder that took a value from
    // beyond the known size would show it.
    std::memset(rec.get() + kSessionSettingsSize, 0xEE, 300);
    SessionSettings s = readback(rec.get(), len);
    for (const StoredField& f : kSessionLayout)
        EXPECT_EQ(f.get(s), sample(f)) << "offset " << f.offset;
}

TEST(SessionRecord, VersionBelowOneReadsNothing)
{
    // 0x8000 and 0xFFFF are negative as signed words. Taken as unsigned they would look like very
    // new versions and pass a simple comparison.
    for (int v : {0, 0x8000, 0xFFFF}) {
        // The rest of the record holds valid samples, which differ from the defaults. A field that
        // is read in spite of the bad version is therefore noticed.
        auto rec = fixture(57, kSessionSettingsSize);
        rec[0] = uint8_t(v >> 8);
        rec[1] = uint8_t(v);
        uint32_t problems = 0;
        SessionSettings s = readback(rec.get(), kSessionSettingsSize, &problems);
        EXPECT_TRUE(problems & kConfBadVersion);
        for (const StoredField& f : kSessionLayout)
            EXPECT_EQ(f.get(s), f.dflt) << "offset " << f.offset;
    }
    uint32_t problems = 0;
    // One byte cannot hold the version word, so the record is reported in the same way as one with
    // a bad version.
    uint8_t one = 0;
    readback(&one, 1, &problems);
    EXPECT_TRUE(problems & kConfBadVersion);
}

// One stored value that the decoder must replace, along with the way to read the member it ends up
// in.
struct OutOfRange {
    uint16_t offset;
    int8_t width;
    // The number as it lies in the record, before any adjustment the decoder makes for the
    // version.
    uint32_t stored;
    int version;
    uint32_t (*get)(const SessionSettings&);
    // Usually the field's default, but not always: a connection type of 0 becomes 1, while 6
    // becomes the default 5.
    uint32_t want;
};

TEST(SessionRecord, OutOfRangeValuesFallBackToDefaults)
{
    // Some values fail only after conversion. A keypad of 10 in a version 1 record becomes 10 - 14
    // = -4, and 40000 columns are -25536 as a signed word. The 4 in a version 57 record is just
    // past the highest keypad value.
    const OutOfRange cases[] = {
        {180, 2, 0, 57, [](const SessionSettings& s) { return uint32_t(s.olinecount); }, 24},
        {180, 2, 300, 57, [](const SessionSettings& s) { return uint32_t(s.olinecount); }, 24},
        {182, 2, 0, 57, [](const SessionSettings& s) { return uint32_t(s.olinelength); }, 80},
        {182, 2, 40000, 57, [](const SessionSettings& s) { return uint32_t(s.olinelength); }, 80},
        {158, 2, 6, 57, [](const SessionSettings& s) { return uint32_t(s.oconntype); }, 5},
        {158, 2, 0, 57, [](const SessionSettings& s) { return uint32_t(s.oconntype); }, 1},
        {184, 2, 5, 57, [](const SessionSettings& s) { return uint32_t(s.ibm_type); }, 0},
        {4, 2, 4, 57, [](const SessionSettings& s) { return uint32_t(s.okeypad); }, 3},
        {4, 2, 10, 1, [](const SessionSettings& s) { return uint32_t(s.okeypad); }, 3},
        {560, 2, 3, 57, [](const SessionSettings& s) { return uint32_t(s.ssh1cipher); }, 0},
        {626, 4, 6, 57, [](const SessionSettings& s) { return uint32_t(s.sslprotocol); }, 0},
        {485, 1, 16, 57, [](const SessionSettings& s) { return uint32_t(s.gsetdefaults[1]); }, 15},
        {487, 1, 200, 57, [](const SessionSettings& s) { return uint32_t(s.gsetdefaults[3]); }, 14},
    };
    for (const OutOfRange& c : cases) {
        std::vector<uint8_t> rec(kSessionSettingsSize, 0);
        rec[0] = uint8_t(c.version >> 8);
        rec[1] = uint8_t(c.version);
        // Only the offset and width matter to put(), so the getter can be null: it is not called
        // for this temporary field.
        StoredField f{c.offset, c.width, 1, 0, nullptr};
        put(rec.data(), f, c.stored);
        // Keep the other half of the screen size valid.
        if (c.offset != 180)
            put(rec.data(), StoredField{180, 2, 1, 0, nullptr}, 24);
        // A zero in the other dimension would itself be out of range, and the result could then
        // come from that fallback instead of the value under test.
        if (c.offset != 182)
            put(rec.data(), StoredField{182, 2, 1, 0, nullptr}, 80);
        SessionSettings s = readback(rec.data(), rec.size());
        EXPECT_EQ(c.get(s), c.want) << "offset " << c.offset << " value " << c.stored;
    }
}

TEST(SessionRecord, ScreenLargerThanTheCellLimitFallsBack)
{
    std::vector<uint8_t> rec(kSessionSettingsSize, 0);
    rec[1] = 57;
    // Both numbers pass on their own; their product is what fails. 256 times 126 is 32256 cells,
    // and the decoder drops rows and columns together, giving 24 by 80 and not a mix.
    put(rec.data(), StoredField{180, 2, 1, 0, nullptr}, 256);
    put(rec.data(), StoredField{182, 2, 1, 0, nullptr}, 126);
    SessionSettings s = readback(rec.data(), rec.size());
    EXPECT_EQ(s.screenrows, 24);
    EXPECT_EQ(s.screencols, 80);
    // 256 times 125 is 32000 cells and is accepted as stored. The limit thus lies between the two
    // sizes, and 256 rows are themselves allowed.
    put(rec.data(), StoredField{182, 2, 1, 0, nullptr}, 125);
    s = readback(rec.data(), rec.size());
    EXPECT_EQ(s.screenrows, 256);
    EXPECT_EQ(s.screencols, 125);
}

TEST(SessionRecord, TerminalTypes)
{
    std::vector<uint8_t> rec(kSessionSettingsSize, 0);
    rec[1] = 57;
    // Bytes 38 to 44 are one flag for each of seven terminal types, where nonzero bars the type.
    // Here no type is left to choose.
    std::memset(&rec[38], 1, 7);
    uint32_t problems = 0;
    SessionSettings s = readback(rec.data(), rec.size(), &problems);
    EXPECT_TRUE(problems & kConfAllTypesBarred);
    EXPECT_EQ(s.termtype, 0);
    // With everything barred the list is discarded, so type 0 can be used, and the condition is
    // reported in the problem bits.
    EXPECT_EQ(s.termtypesbarred[0], 0);

    // The remaining flags are still 1 from the first part, so type 1 is the one type left and the
    // decoder must settle on it.
    rec[38] = 1;
    rec[39] = 0;
    s = readback(rec.data(), rec.size(), &problems);
    // The bits are set anew by each reading; the complaint of the previous record does not carry
    // over.
    EXPECT_EQ(problems, 0u);
    EXPECT_EQ(s.termtype, 1);
    EXPECT_EQ(s.savedtermtype, 1);
    EXPECT_EQ(s.termtypesbarred[0], 1);
    EXPECT_EQ(s.termtypesbarred[1], 0);

    // Type 0 allowed: the types barred after it are kept, so they survive a save.
    rec[38] = 0;
    rec[40] = 1;
    s = readback(rec.data(), rec.size(), &problems);
    EXPECT_EQ(problems, 0u);
    EXPECT_EQ(s.termtype, 0);
    EXPECT_EQ(s.termtypesbarred[2], 1);

    // A version-4 record has no list.
    rec[1] = 4;
    s = readback(rec.data(), rec.size(), &problems);
    EXPECT_EQ(s.termtype, 0);
}

RGBColor colour(int i)
{
    // The component shows in the top digit and the entry in the lowest: entry 3 is 0x1003, 0x2003,
    // 0x3003. A swapped component or a shifted entry cannot go unnoticed.
    return RGBColor{uint16_t(0x1000 + i), uint16_t(0x2000 + i), uint16_t(0x3000 + i)};
}

TEST(SessionRecord, PalettesOfOlderVersions)
{
    // Red is the same in both maps, so green tells them apart: 1 for the host map and 7 for the
    // global one. Stored colours have 0x2000 and up there.
    RGBColor host16[16], global16[16];
    for (int i = 0; i < 16; i++) {
        host16[i] = RGBColor{uint16_t(i), 1, 2};
        global16[i] = RGBColor{uint16_t(i), 7, 8};
    }
    // Below version 22 the record has no second palette and the host map is used. Versions 30 and
    // 31 with the host colour flag off take the global map, while 27 and 32 with the same flag
    // keep the stored colours.
    struct Case {
        int version;
        uint16_t usehost;
        int want; // 0 stored, 1 host map, 2 global map
    } cases[] = {{6, 1, 1},  {7, 1, 1},  {21, 1, 1}, {22, 1, 0}, {28, 1, 0},
                 {30, 0, 2}, {31, 0, 2}, {32, 0, 0}, {27, 0, 0}};
    for (const Case& c : cases) {
        // A new record for each case, so that no byte of an earlier version or flag is left in it.
        std::vector<uint8_t> rec(kSessionSettingsSize, 0);
        rec[1] = uint8_t(c.version);
        for (int i = 0; i < 16; i++) {
            RGBColor k = colour(i);
            // A colour takes six bytes, three words with the high byte first. Entry 3 of the
            // second palette starts at 256 + 18 = 274.
            uint8_t* p = &rec[256 + 6 * i];
            p[0] = uint8_t(k.red >> 8), p[1] = uint8_t(k.red);
            p[2] = uint8_t(k.green >> 8), p[3] = uint8_t(k.green);
            p[4] = uint8_t(k.blue >> 8), p[5] = uint8_t(k.blue);
            // The same colours go into the first palette at offset 52. They are written for
            // version 6 too, where the decoder has to ignore them.
            uint8_t* q = &rec[52 + 6 * i];
            q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = p[3], q[4] = p[4], q[5] = p[5];
        }
        // The low byte of the word at 368, the host colour flag. It exists from version 28, so the
        // value has no say in the older cases.
        rec[369] = uint8_t(c.usehost);
        SessionSettings s;
        decodesessionsettings(rec.data(), rec.size(), &s, host16, global16);
        // Null stands for the stored colours, which the loop then computes with colour() instead
        // of looking them up.
        const RGBColor* want = c.want == 1 ? host16 : c.want == 2 ? global16 : nullptr;
        for (int i = 0; i < 16; i++) {
            RGBColor k = want ? want[i] : colour(i);
            EXPECT_EQ(s.palette2[i].red, k.red) << c.version;
            EXPECT_EQ(s.palette2[i].green, k.green) << c.version;
            // The first palette is stored from version 7; before, it keeps its default.
            EXPECT_EQ(s.palette1[i].blue, c.version >= 7 ? colour(i).blue : 0) << c.version;
        }
    }
}

TEST(SessionRecord, UnwrittenBytesKeepWhatTheResourceHeld)
{
    // The encoder writes into a buffer that already holds the old resource. The fill value makes
    // visible which bytes it leaves alone.
    std::vector<uint8_t> out(kSessionSettingsSize, 0xA5);
    SessionSettings s;
    encodesessionsettings(s, 7, out.data());
    // These offsets belong to no row of the layout: unused words, and the odd bytes after
    // single-byte fields such as 212 and 220. What an existing resource holds there must survive a
    // save.
    for (size_t off : {31, 32, 33, 190, 191, 213, 221, 232, 233, 366, 367, 378, 379})
        EXPECT_EQ(out[off], 0xA5) << off;
    EXPECT_EQ(out[149], 7); // trydsdraw
    EXPECT_EQ(out[157], 74);
    // The bytes at 29 and 30 are fixed values that replace the old contents, although the decoder
    // does not read them.
    EXPECT_EQ(out[29], 4);
    EXPECT_EQ(out[30], 1);
}

TEST(SessionRecord, SignedByteWordsAreSignExtended)
{
    SessionSettings s;
    // -1 is 0xFF as a byte. Stored in a word it must become 0xFFFF and not 0x00FF, so the high
    // byte is checked as well.
    s.vtjumpscroll = -1;
    std::vector<uint8_t> out(kSessionSettingsSize, 0);
    encodesessionsettings(s, 0, out.data());
    EXPECT_EQ(out[172], 0xFF);
    EXPECT_EQ(out[173], 0xFF);
    // The word is now 0x12FF. Read in full it would be 4863, but its low byte alone is still -1.
    out[172] = 0x12; // the reader keeps the low byte only
    SessionSettings back = readback(out.data(), out.size());
    EXPECT_EQ(back.vtjumpscroll, -1);
}

TEST(SessionRecord, BytesHeldInWords)
{
    // Bytes 28, 216 and 220 and the low bytes of words 172, 214 and 226 are signed.
    std::vector<uint8_t> rec(kSessionSettingsSize, 0);
    rec[1] = 57;
    put(rec.data(), StoredField{180, 2, 1, 0, nullptr}, 24);
    put(rec.data(), StoredField{182, 2, 1, 0, nullptr}, 80);
    // These are single bytes in the record. 0xFE is 254 unsigned and -2 signed, so the sign
    // handling shows in the result.
    for (size_t off : {28, 216, 220})
        rec[off] = 0xFE;
    // With a zero high byte the word is 0x00FE, which is 254 as a number. Only a decoder that
    // takes the low byte and extends its sign gets -2.
    for (size_t off : {172, 214, 226})
        rec[off] = 0x00, rec[off + 1] = 0xFE;
    // The telnet offers are bytes held in the low byte of their words.
    rec[196] = 0x01, rec[197] = 0x00;
    // The high byte is set to show that it is ignored: 0x0100 must read as 0 and 0x7F01 as 1.
    rec[198] = 0x7F, rec[199] = 0x01;
    SessionSettings s = readback(rec.data(), rec.size());
    EXPECT_EQ(s.oauthenticate, 0);
    EXPECT_EQ(s.oencrypt, 1);
    EXPECT_EQ(s.wrap_around, -2);
    EXPECT_EQ(s.keymacrosignorecaps, -2);
    EXPECT_EQ(s.usehighchars, -2);
    EXPECT_EQ(s.vtjumpscroll, -2);
    EXPECT_EQ(s.keepbit7, -2);
    EXPECT_EQ(s.printserial, -2);
}

// ---- 'CONF' 2 ----

struct GlobalField {
    // Byte offset in the global record. Unlike a session record, this one does not begin with its
    // version, which is the word at offset 10.
    uint16_t offset;
    // Either 2 or 4 bytes; this record has no fields of one byte in the table.
    uint8_t width;
    // Compared with the record's version. Fields with 0 lie before the version word and are
    // present even in a record too short to have one.
    uint8_t since;
    // The value the member has when the record is too old or too short to contain the field. It
    // need not be zero.
    uint32_t absent;
    uint32_t (*get)(const GlobalSettings&);
};

// Writes the getter for a row from the member's name. The name is pasted after `g.`, so a nested
// member such as `preferencesloc.v` works as well.
#define G(off, w, since, absent, m)                                                  \
    {                                                                                \
        off, w, since, absent, [](const GlobalSettings& g) { return uint32_t(g.m); } \
    }
// The counterpart of the session table for the global record. Offset 10 (the version), the bytes
// 64 to 71 and those from 88 to 91 have no row, and the tests check them separately where they
// matter.
const GlobalField kGlobalLayout[] = {
    G(0, 2, 0, 4, tftpserve),
    G(2, 2, 0, 3, tftpask),
    G(4, 2, 0, 0, trydsdraw),
    G(6, 2, 0, 0, riskydsdraw),
    G(8, 2, 0, 0, quitonclose),
    G(12, 2, 1, 1, mtcpsendasync),
    G(14, 2, 2, 1, edresetselect),
    G(16, 2, 3, 0, keypadswitch),
    G(18, 2, 4, 0, courierprint),
    G(20, 2, 5, 0, ftdodialog),
    G(22, 2, 6, 1, optkeyremap),
    G(24, 2, 7, 0, archivedownload),
    G(26, 2, 8, 0, sendonlyone),
    G(28, 2, 9, 0, usemactcpstatus),
    G(30, 2, 9, 1, mtcppushtimer),
    G(32, 2, 10, 0, showopendialog),
    G(34, 2, 11, 1, mactcppoll),
    G(36, 2, 11, 1, usetextcursor),
    G(38, 2, 11, 0, ft3270hoststart),
    G(40, 2, 11, 0, copyscreen),
    G(42, 2, 12, 0, skipsplash),
    G(44, 2, 13, 0, printserialdefault),
    G(46, 2, 13, 1, autofreescrollbuffers),
    G(48, 2, 13, 1, printportmode),
    G(50, 2, 13, 0, opendefault),
    G(52, 2, 14, 0, zeroscrap),
    G(54, 2, 15, 1, widthalert),
    G(56, 2, 15, 0, clickposition),
    G(58, 2, 16, 0, noconstrain),
    G(60, 2, 17, 1, hideemcursor),
    G(62, 2, 20, 0, wontexport),
    G(72, 2, 20, 0, mpw5set),
    G(74, 2, 20, 0, mpw5global),
    G(76, 2, 21, 0, selfconnectOK),
    G(78, 2, 22, 1, k5destroy),
    G(80, 2, 23, 1, drawantialias),
    G(82, 2, 23, 12, drawantialiassize),
    G(84, 2, 23, 0, drawantialiasalert),
    G(86, 2, 23, 0, hidetextwindowsall),
    G(92, 4, 25, 51080, newquorversion),
    G(96, 4, 25, 51080, betaquorversion),
    G(100, 2, 25, 1, notifynewquorversion),
    G(102, 2, 25, 1, notifybetaquorversion),
    G(104, 2, 26, 100, preferencesloc.v),
    G(106, 2, 26, 60, preferencesloc.h),
    G(108, 4, 25, 1, usecommandfont),
    G(112, 4, 25, 0, updateallusros),
    G(116, 2, 27, 1, addtxtsuffix),
};
#undef G

// Unlike fixture(), this fills in the fields that are too new for `version` too. The decoder must
// ignore them because of the version alone, as the bytes themselves look valid.
std::vector<uint8_t> globalfixture(int version, size_t len)
{
    std::vector<uint8_t> rec(len, 0);
    // The version takes bytes 10 and 11. A shorter record has none, whatever `version` says.
    if (len >= 12) {
        rec[10] = uint8_t(version >> 8);
        rec[11] = uint8_t(version);
    }
    for (const GlobalField& f : kGlobalLayout) {
        if (f.offset + f.width > len)
            continue;
        // The rule must stay the same as in globalsample(), which gives the values expected back.
        // `tftpserve`, absent value 4, is stored as 5, and the long at 92 as 0x0006005C.
        uint32_t v = f.width == 4 ? 0x00060000u + f.offset : f.absent + 1;
        // High byte first: for a width of 2 the shifts are 8 and then 0, for 4 they are 24, 16, 8
        // and 0.
        for (int i = 0; i < f.width; i++)
            rec[f.offset + i] = uint8_t(v >> (8 * (f.width - 1 - i)));
    }
    // The stamp reads as 0x00010002, a value unlike the default of 51080. It takes bytes 68 to 71,
    // hence the length of 72.
    if (len >= 72) // the version stamp
        rec[68] = 0, rec[69] = 1, rec[70] = 0, rec[71] = 2;
    return rec;
}

// Works out the expected value from the row alone, without looking at the record, so it can also
// be used for records that were cut or extended.
uint32_t globalsample(const GlobalField& f)
{
    return f.width == 4 ? 0x00060000u + f.offset : f.absent + 1;
}

// The in-memory records start from bytes unlike any default, so only the
// descriptor tables can give the values checked.
template <typename T>
std::unique_ptr<T> poisoned()
{
    std::unique_ptr<T> r(new T);
    // Overwriting the bytes also wipes out what the constructor set. That is possible only for
    // types of plain data; a member that owns memory, such as a std::string, would be ruined by
    // it.
    std::memset(static_cast<void*>(r.get()), 0xEE, sizeof(T));
    return r;
}

TEST(Defaults, TheSessionTableGivesTheLayoutsDefaults)
{
    auto s = poisoned<SessionSettings>();
    // The defaults are written through the descriptor table into the raw bytes of the structure,
    // which is why the pointer is cast. A member the table misses would keep 0xEE and fail below.
    confdefaults(sessionsettingsfields, sessionsettingsfieldcount, reinterpret_cast<uint8_t*>(s.get()), false);
    for (const StoredField& f : kSessionLayout)
        EXPECT_EQ(f.get(*s), f.dflt) << "offset " << f.offset;
}

TEST(Defaults, TheGlobalTableGivesTheAbsentColumn)
{
    auto g = poisoned<GlobalSettings>();
    defaultglobalsettings(g.get());
    for (const GlobalField& f : kGlobalLayout)
        EXPECT_EQ(f.get(*g), f.absent) << "offset " << f.offset;
    // These two members have no row in the layout table, so the loop above does not reach them.
    EXPECT_EQ(g->quorversion, 51080u);
    EXPECT_EQ(g->globversion, 0);
}

TEST(GlobalRecord, VersionsGateFields)
{
    // 0 allows just the first fields, 18 falls between the versions 17 and 20 that added some, and
    // 30 is newer than the 27 the encoder writes for a new record. A newer version is read like a
    // known one.
    for (int version : {0, 9, 18, 23, 27, 30}) {
        auto rec = globalfixture(version, kGlobalSettingsSize);
        GlobalSettings g;
        decodeglobalsettings(rec.data(), rec.size(), &g);
        EXPECT_EQ(g.globversion, version);
        for (const GlobalField& f : kGlobalLayout) {
            // At version 23 the fields up to `hidetextwindowsall` hold their samples, and the ones
            // added from 25 on show the absent value although the record contains something there.
            uint32_t want = f.since <= version ? globalsample(f) : f.absent;
            EXPECT_EQ(f.get(g), want) << "offset " << f.offset << " version " << version;
        }
        // The version stamp counts from version 20. Older records give 51080 even though the
        // fixture has the stamp in its bytes.
        EXPECT_EQ(g.quorversion, version >= 20 ? 0x00010002u : 51080u);
    }
}

TEST(GlobalRecord, TenByteRecordHasVersionZero)
{
    // 27 is asked for, but ten bytes end just before the version word, so the decoder has to treat
    // the record as version 0.
    auto rec = globalfixture(27, 10);
    GlobalSettings g;
    decodeglobalsettings(rec.data(), rec.size(), &g);
    EXPECT_EQ(g.globversion, 0);
    // The fields at 0 to 8 are still read: 5 is the absent value 4 plus one, and `quitonclose` is
    // 0 plus one. The members checked after them lie past the end.
    EXPECT_EQ(g.tftpserve, 5);
    EXPECT_EQ(g.quitonclose, 1);
    EXPECT_EQ(g.mtcpsendasync, 1);
    EXPECT_EQ(g.addtxtsuffix, 1);
}

TEST(GlobalRecord, TruncatedRecordKeepsDefaultsPastItsEnd)
{
    // 81 bytes hold the word at 78 in full and half of the word at 80. The version is 27, so the
    // length alone decides here.
    auto rec = globalfixture(27, 81);
    GlobalSettings g;
    decodeglobalsettings(rec.data(), rec.size(), &g);
    // The absent value is 1, so a 2 shows that the last complete word before the cut was read.
    EXPECT_EQ(g.k5destroy, 2);
    EXPECT_EQ(g.drawantialias, 1); // 80-81 is cut
    EXPECT_EQ(g.addtxtsuffix, 1);
}

TEST(GlobalRecord, OversizedRecordReadsTheKnownFields)
{
    auto rec = globalfixture(27, kGlobalSettingsSize + 100);
    // The extra bytes stand where a later version might add fields. They must not disturb the
    // known ones.
    std::fill(rec.begin() + kGlobalSettingsSize, rec.end(), uint8_t(0xEE));
    GlobalSettings g;
    decodeglobalsettings(rec.data(), rec.size(), &g);
    for (const GlobalField& f : kGlobalLayout)
        EXPECT_EQ(f.get(g), globalsample(f)) << "offset " << f.offset;
}

TEST(GlobalRecord, WritingBackKeepsEveryFieldAndRaisesTheVersion)
{
    // 27 is the version a new record gets and 30 a newer one. As the whole record is compared, 30
    // must come back as 30 and not be lowered.
    for (int version : {27, 30}) {
        auto rec = globalfixture(version, kGlobalSettingsSize);
        // Bytes that belong to no row of the table, given values of their own to see what becomes
        // of them.
        rec[64] = 0x12, rec[67] = 0x34, rec[88] = 0x55;
        GlobalSettings g;
        decodeglobalsettings(rec.data(), rec.size(), &g);
        // Starts from a copy of the record, so bytes the encoder does not write compare equal.
        std::vector<uint8_t> out = rec;
        encodeglobalsettings(g, out.data());
        // The encoder clears this byte, so the old value is put back before the two records are
        // compared in full.
        out[88] = 0x55; // written as 0
        EXPECT_EQ(out, rec) << version;
    }
    std::vector<uint8_t> out(kGlobalSettingsSize, 0);
    // Settings that were not read from any record are written as version 27 with the default
    // stamp. 51080 fits in 16 bits, so it can be read from bytes 70 and 71.
    GlobalSettings fresh;
    encodeglobalsettings(fresh, out.data());
    EXPECT_EQ(out[11], 27);
    EXPECT_EQ((out[70] << 8) | out[71], 51080);
    EXPECT_EQ(out[88], 0);
}

} // namespace

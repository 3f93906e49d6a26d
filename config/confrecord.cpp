// The descriptor tables of 'CONF' 0 and 'CONF' 2 and the engine that reads,
// writes and defaults them.  Every read is bounded by the record's length.
#include "config/confrecord.h"

#include <algorithm>
#include <cstring>

// Converts two settings records between their stored bytes and the in-memory structs, driven by
// tables of field rows. A row gives the byte offset, stored type, first version, flags, the
// members written from and read into, defaults and bounds, and the engine walks the rows over a
// struct seen as raw bytes. The decode and encode functions add what a row can't express: version
// numbers, terminal types, palettes taken from colour maps and checks across fields. A skipped
// field keeps its old value on reading, so the struct must hold defaults before a record is read
// into it.
static size_t storedsize(uint8_t type)
{
    switch (type) {
    case cfU8:
    case cfS8:
        return 1;
    case cfU32:
        return 4;
    // Sixteen colours of three 16-bit components: 16 * 3 * 2 = 96 bytes.
    case cfPalette:
        return 96;
    // cfU16 and cfS16 both land here. A new type of another width needs its own case, since
    // confread and confwrite use this size for their bounds checks.
    default:
        return 2;
    }
}

// In-memory values are 1, 2 or 4 bytes wide; signed fields hold sign-extended values.
static uint32_t loadmember(const uint8_t* base, uint16_t off, uint8_t size)
{
    uint8_t b;
    uint16_t w;
    uint32_t l;
    // Copying into a local of the exact width needs no alignment and works in either byte order.
    // The result is zero-extended: a one-byte -1 comes back as 255, and confwrite restores the
    // sign by a cast where the type calls for it.
    switch (size) {
    case 1:
        std::memcpy(&b, base + off, 1);
        return b;
    case 2:
        std::memcpy(&w, base + off, 2);
        return w;
    default:
        std::memcpy(&l, base + off, 4);
        return l;
    }
}

// Keeps only the low bytes of v that fit the member. A sign-extended -1 arrives as 0xFFFFFFFF and
// becomes 0xFFFF in a two-byte member, which is still -1 when that member is signed.
static void storemember(uint8_t* base, uint16_t off, uint8_t size, uint32_t v)
{
    // Narrowing by value first picks the low bytes on any host; copying the first bytes of v
    // itself would pick the high ones on a big-endian machine.
    uint8_t b = uint8_t(v);
    uint16_t w = uint16_t(v);
    switch (size) {
    case 1:
        std::memcpy(base + off, &b, 1);
        break;
    case 2:
        std::memcpy(base + off, &w, 2);
        break;
    default:
        std::memcpy(base + off, &v, 4);
        break;
    }
}

// Fills the members of every row but the palettes, including rows flagged cfNoRead, whose members
// get a value from nowhere else in this engine. Members without a row, such as globversion, are
// left to the caller.
void confdefaults(const ConfField* table, size_t n, uint8_t* base, bool older)
{
    for (size_t i = 0; i < n; i++) {
        const ConfField& f = table[i];
        if (f.type == cfPalette)
            continue; // palettes default from the colour maps
        // The older column stands for a record that exists but predates the field, the absent
        // column for no record at all. Both tables now hold equal values in the two columns, so a
        // change to one default usually has to be made in both.
        uint32_t v = older ? f.older : f.absent;
        storemember(base, f.wmember, f.msize, v);
        // A row with separate live and saved members defaults both. They share one msize, so the
        // two members of such a row must have the same width.
        if (f.rmember != f.wmember)
            storemember(base, f.rmember, f.msize, v);
    }
}

// Reads each field that the record's version and length cover and leaves the other members
// untouched. With a 160-byte record, the field at offset 158 is read (158 + 2 = 160) and the one
// at 160 is skipped. A version above the newest known is accepted, because rows are compared only
// with their own since.
void confread(const ConfField* table, size_t n, const uint8_t* rec, size_t len, int version, uint8_t* base)
{
    ByteReader record = br_make(rec, len);
    for (size_t i = 0; i < n; i++) {
        const ConfField& f = table[i];
        // The version test comes before any byte is looked at: in an older record the bytes at
        // this offset don't hold the field, even if the record is long enough.
        if ((f.flags & cfNoRead) || version < f.since)
            continue;
        // Each row gets its own reader at its own offset, so a field that doesn't fit skips only
        // itself and the rows need not be sorted.
        ByteReader r = br_sub(record, f.offset, storedsize(f.type));
        if (!br_ok(r))
            continue; // the record ends before the field
        if (f.type == cfPalette) {
            RGBColor c[16];
            // Components are taken in the order confwrite lays them down: red, green, blue, six
            // bytes a colour.
            for (RGBColor& k : c) {
                k.red = br_u16(r);
                k.green = br_u16(r);
                k.blue = br_u16(r);
            }
            std::memcpy(base + f.rmember, c, sizeof c);
            continue;
        }
        // 64 bits hold negative values and the full unsigned 32-bit range at once. A stored
        // 0xFFFFFFFC stays 4294967292 for the range check below, and subtracting 14 can go below
        // zero without wrapping.
        int64_t v;
        switch (f.type) {
        case cfU8:
            v = br_u8(r);
            break;
        case cfS8:
            // The cast makes a stored 0xFF into -1, which storemember then spreads over a wider
            // member as 0xFFFF or 0xFFFFFFFF.
            v = int8_t(br_u8(r));
            break;
        case cfS16:
            // Only the low byte of the two counts, read as signed: 0xFFFF and 0x00FF both give -1,
            // and 0x0100 gives 0. confwrite reduces the value the same way.
            v = int8_t(br_u16(r));
            break;
        case cfU32:
            v = br_u32(r);
            break;
        default:
            v = br_u16(r);
            break;
        }
        // Version 1 records number this field from 14, so 14 to 17 become 0 to 3. This has to
        // precede the range check: a stored 3 turns into -11, falls below the minimum and is
        // replaced by the default.
        if ((f.flags & cfMinus14V1) && version == 1)
            v -= 14;
        // Signed fields are checked as stored, unsigned ones as read.
        bool signedfield = f.type == cfS8 || f.type == cfS16;
        // An out-of-range value is replaced by the row's default, not clamped to the nearest
        // bound: a line count of 300 with bounds 1 to 256 becomes 24, not 256. The bounds of
        // signed rows are ignored.
        if (!signedfield && (v < int64_t(f.min) || v > int64_t(f.max)))
            v = f.older;
        storemember(base, f.rmember, f.msize, uint32_t(v));
    }
}

// Writes the rows that fit wholly within len and touches no other byte of rec. Gaps between fields
// keep what the caller's buffer held, so the caller decides their content before the call.
void confwrite(const ConfField* table, size_t n, const uint8_t* base, uint8_t* rec, size_t len)
{
    for (size_t i = 0; i < n; i++) {
        const ConfField& f = table[i];
        if (f.offset + storedsize(f.type) > len)
            continue;
        uint8_t* p = rec + f.offset;
        if (f.type == cfPalette) {
            RGBColor c[16];
            // Reads through wmember, the live value, where confread stores through rmember; for
            // the palette rows the two are the same member.
            std::memcpy(c, base + f.wmember, sizeof c);
            for (int k = 0; k < 16; k++) {
                // Colour k starts at byte 6 * k, so the last one, k = 15, fills bytes 90 to 95 of
                // the 96.
                be_put16(p + 6 * k, c[k].red);
                be_put16(p + 6 * k + 2, c[k].green);
                be_put16(p + 6 * k + 4, c[k].blue);
            }
            continue;
        }
        // cfWriteZero stores zero whatever the member holds, which keeps a run-time value out of
        // the saved record. The member itself isn't changed.
        uint32_t v = (f.flags & cfWriteZero) ? 0 : loadmember(base, f.wmember, f.msize);
        switch (f.type) {
        case cfU8:
        case cfS8:
            p[0] = uint8_t(v);
            break;
        case cfS16:
            // The sign is taken from the low byte and widened: 0xFF is stored as 0xFFFF. A value
            // outside -128 to 127 doesn't survive, for example 200 becomes -56.
            be_put16(p, uint16_t(int16_t(int8_t(v))));
            break;
        case cfU32:
            be_put32(p, v);
            break;
        default:
            be_put16(p, uint16_t(v));
            break;
        }
    }
}

// ---- 'CONF' 0 ----

#define SS(m) uint16_t(offsetof(SessionSettings, m))
// sizeof doesn't evaluate its operand, so the null pointer is never followed. The result must fit
// in eight bits, which the largest member used, a 96-byte palette, does.
#define SSZ(m) uint8_t(sizeof(((SessionSettings*)nullptr)->m))
// A plain row reads and writes one member with one default for both columns. Its bounds span all
// 32 bits, so any unsigned stored value passes the range check.
#define F0(off, t, since, m, d)                                     \
    {                                                               \
        off, t, since, 0, SS(m), SS(m), SSZ(m), d, d, 0, 0xFFFFFFFF \
    }
// Like F0 but with bounds, for values where not every stored number is acceptable. The default d
// should lie between lo and hi, because it replaces a value that fails the check and isn't checked
// again.
#define R0(off, t, since, m, d, lo, hi)                      \
    {                                                        \
        off, t, since, 0, SS(m), SS(m), SSZ(m), d, d, lo, hi \
    }
// For rows with flags or with different members for writing (wm) and reading (rm). The width comes
// from wm alone, so rm must be as wide.
#define X0(off, t, since, flags, wm, rm, d)                                \
    {                                                                      \
        off, t, since, flags, SS(wm), SS(rm), SSZ(wm), d, d, 0, 0xFFFFFFFF \
    }

// Offsets and stored types are the record's layout: changing one makes existing records read
// wrongly. A new field takes an unused offset and a since equal to the version that introduces it.
// The version, the terminal types at 38 and the word at 148 have no rows, as encodesessionsettings
// writes them itself. The rows at 634, 636 and 638 write the live member but read into the saved
// one, and decodesessionsettings decides whether to copy it back.
const ConfField sessionsettingsfields[] = {
    {4, cfU16, 1, cfMinus14V1, SS(okeypad), SS(okeypad), SSZ(okeypad), 3, 3, 0, 3},
    F0(6, cfU16, 1, usekeymacros, 1),
    F0(8, cfU16, 1, ibm_keymode, 0),
    F0(10, cfU16, 1, blockcurs, 1),
    F0(12, cfU16, 1, changecurs, 1),
    F0(14, cfU16, 1, escmap, 0),
    F0(16, cfU16, 1, ba_bs, 0),
    F0(18, cfU16, 1, crtonl, 0),
    F0(20, cfU16, 1, typeahead, 1),
    F0(22, cfU16, 2, nullsareblanks, 1),
    F0(24, cfU16, 2, squeezeblanks, 1),
    F0(26, cfU16, 2, curseekmode, 0),
    F0(28, cfS8, 2, wrap_around, 1),
    X0(29, cfU8, 0, cfNoRead, reserved29, reserved29, 4),
    X0(30, cfU8, 0, cfNoRead, reserved30, reserved30, 1),
    F0(34, cfU16, 3, autoshrink, 0),
    F0(36, cfU16, 4, shiftfield, 0),
    F0(50, cfU16, 6, ocolor, 1),
    {52, cfPalette, 7, 0, SS(palette1), SS(palette1), 96, 0, 0, 0, 0},
    F0(150, cfU16, 8, disposeonclose, 0),
    X0(152, cfU16, 0, cfNoRead, screenfont, screenfont, 0),
    X0(154, cfU16, 0, cfNoRead, fontsize, fontsize, 9),
    X0(156, cfU16, 0, cfNoRead, fontword3, fontword3, 74),
    R0(158, cfU16, 8, oconntype, 5, 0, 5),
    F0(160, cfU16, 9, nvtkeypad, 0),
    F0(162, cfU16, 10, capturetextwindow, 0),
    F0(164, cfU16, 10, capturefile, 0),
    F0(166, cfU16, 10, reserved166, 1),
    F0(168, cfU16, 10, editdownwrap, 0),
    F0(170, cfU16, 11, reserved170, 0),
    F0(172, cfS16, 13, vtjumpscroll, 1),
    F0(174, cfU16, 13, reserved174, 0),
    F0(176, cfU16, 13, logerase, 0),
    F0(178, cfU16, 13, editupwrap, 0),
    R0(180, cfU16, 13, olinecount, 24, 1, 256),
    R0(182, cfU16, 13, olinelength, 80, 1, 32000),
    R0(184, cfU16, 13, ibm_type, 0, 0, 4),
    F0(186, cfU16, 14, forceconn, 0),
    F0(188, cfU16, 15, openonce, 1),
    F0(192, cfU16, 17, nosleep, 0),
    F0(194, cfU16, 18, scrollbackon, 1),
    F0(196, cfU16, 18, oauthenticate, 0),
    F0(198, cfU16, 18, oencrypt, 0),
    F0(200, cfU16, 19, pastematch, 0),
    F0(202, cfU16, 19, pastedelay, 0),
    F0(204, cfU16, 19, pastepause, 0),
    F0(206, cfU32, 19, scrollmax, 0),
    F0(210, cfU8, 19, xoffbyte, 19),
    F0(211, cfU8, 19, xonbyte, 0),
    F0(212, cfU8, 19, vtcontrolbyte3, 3),
    F0(214, cfS16, 20, keepbit7, 1),
    F0(216, cfS8, 21, keymacrosignorecaps, 1),
    F0(217, cfU8, 21, printall, 0),
    F0(218, cfU8, 21, drawtopbuttons, 1),
    F0(219, cfU8, 21, drawq3controls, 1),
    F0(220, cfS8, 21, usehighchars, 1),
    F0(222, cfU16, 21, literalpause, 60),
    F0(224, cfU16, 21, reserved224, 0),
    F0(226, cfS16, 21, printserial, 0),
    F0(228, cfU16, 21, reserved228, 1),
    F0(230, cfU16, 21, reserved230, 5),
    F0(234, cfU16, 21, tdrawincount, 1),
    F0(236, cfU16, 21, tdrawoutcount, 1),
    F0(238, cfU16, 21, tabthreshold, 0),
    F0(240, cfU16, 21, ibmpasteskipx, 0),
    F0(242, cfU16, 21, oscourierprint, 0),
    F0(244, cfU16, 21, vtprintaddlf, 1),
    F0(246, cfU16, 21, printaddpage, 1),
    F0(248, cfU16, 21, drawtopzone, 1),
    F0(250, cfU16, 21, copymode, 0),
    F0(252, cfU16, 21, reserved252, 1),
    F0(254, cfU16, 22, crtocr, 1),
    {256, cfPalette, 22, 0, SS(palette2), SS(palette2), 96, 0, 0, 0, 0},
    F0(352, cfU16, 22, promptupdate, 0),
    F0(354, cfU16, 22, vtaddnewline, 0),
    F0(356, cfU16, 23, optionismetakey, 0),
    F0(358, cfU16, 24, printcolor, 0),
    X0(360, cfU16, 25, cfWriteZero, editchanged, editchanged, 0),
    F0(362, cfU16, 26, openconnects, 1),
    F0(364, cfU16, 27, ovt220nocontrol, 0),
    F0(368, cfU16, 28, ousehostcolor, 1),
    F0(370, cfU16, 28, vtprintprompt, 1),
    F0(372, cfU16, 28, vtbswraps, 0),
    F0(374, cfU16, 29, vtdoblink, 1),
    F0(376, cfU16, 30, oRIZIfkeys, 0),
    F0(380, cfU16, 31, vtprintserialaddff, 1),
    F0(382, cfU16, 31, usesocks, 0),
    F0(384, cfU16, 31, globalsocks, 1),
    F0(386, cfU16, 31, tprintQDleftmarg, 72),
    F0(388, cfU16, 31, tprintserialpagelen, 48),
    F0(390, cfU16, 31, tprintserialtopmarg, 6),
    F0(392, cfU16, 31, tprintserialleftmarg, 10),
    F0(394, cfU16, 31, tprintserialnumberline, 57),
    F0(396, cfU16, 32, Binary, 0),
    F0(398, cfU16, 32, protocol, 0),
    F0(400, cfU16, 32, ZModem, 1),
    F0(402, cfU16, 32, ZAutoReceive, 1),
    F0(404, cfU32, 32, XModemtimeout, 600),
    F0(408, cfU16, 32, XModemCRC, 1),
    F0(410, cfU16, 32, XModem1K, 0),
    F0(412, cfU16, 32, batch, 0),
    F0(414, cfU16, 32, ZEscapeCtl, 0),
    F0(416, cfU32, 32, ZTimeout, 600),
    F0(420, cfU32, 32, ZBufferSize, 0),
    F0(424, cfU32, 32, ZRetries, 10),
    F0(428, cfU32, 32, ZPacket, 1024),
    F0(432, cfU32, 32, ZWindow, 4096),
    F0(436, cfU32, 32, Zcrcq, 0),
    F0(440, cfU32, 32, textcreator, fourcc("????")),
    F0(444, cfU32, 32, binarytype, fourcc("????")),
    F0(448, cfU32, 32, binarycreator, fourcc("????")),
    F0(452, cfU16, 32, BinaryTEXT, 0),
    F0(454, cfU16, 32, autounstuff, 1),
    F0(456, cfU16, 32, serialstrip7, 1),
    F0(458, cfU16, 32, convertnl, 1),
    F0(460, cfU16, 32, BinHex, 0),
    F0(462, cfU16, 32, ICsuffixtype, 1),
    F0(464, cfU16, 32, ICtypesuffix, 0),
    F0(466, cfU16, 32, zoomwidth, 80),
    F0(468, cfU16, 32, tprintQDtopmarg, 72),
    F0(470, cfU16, 32, tprintQDbottommarg, 72),
    F0(472, cfU16, 32, tprintQDrightmarg, 72),
    F0(474, cfU16, 32, autodownwrap, 0),
    F0(476, cfU16, 32, autoupwrap, 1),
    F0(478, cfU16, 32, autowrapwidth, 75),
    F0(480, cfU16, 32, zmtranslate, 1),
    F0(482, cfU16, 33, showtimer, 1),
    R0(484, cfU8, 33, gsetdefaults[0], 0, 0, 15),
    R0(485, cfU8, 33, gsetdefaults[1], 15, 0, 15),
    R0(486, cfU8, 33, gsetdefaults[2], 1, 0, 15),
    R0(487, cfU8, 33, gsetdefaults[3], 14, 0, 15),
    F0(488, cfU16, 34, hscrollheight, 15),
    F0(490, cfU16, 35, dontbeep, 0),
    F0(492, cfU16, 35, showcursorpos, 0),
    F0(494, cfU16, 35, showxy, 0),
    F0(496, cfU16, 35, ibm5250keymode, 0),
    F0(498, cfU16, 36, ibm_extended, 1),
    F0(500, cfU16, 36, ibm_basecolor, 1),
    F0(502, cfU16, 36, ibm_pasteerase, 1),
    F0(504, cfU16, 37, ibm_nofallback, 0),
    F0(506, cfU16, 38, autodecode, 1),
    F0(508, cfU16, 38, keepalive, 0),
    F0(510, cfU16, 38, autoreconnect, 0),
    F0(512, cfU16, 39, ousehostcoloruserback, 0),
    F0(514, cfU16, 40, obcemode, 1),
    F0(516, cfU16, 41, vtprinteject, 1),
    F0(518, cfU16, 41, ibmaltkeymode, 0),
    F0(520, cfU16, 42, vtdounderline, 1),
    F0(522, cfU16, 43, newdatanotify, 0),
    F0(524, cfU16, 44, vm_flag, 2),
    F0(526, cfU16, 44, append_flag, 0),
    F0(528, cfU16, 44, allow_overwrite, 1),
    F0(530, cfU16, 44, ascii_flag, 1),
    F0(532, cfU16, 44, cr_flag, 1),
    F0(534, cfU16, 44, recfm, 0),
    F0(536, cfU16, 44, units, 0),
    F0(538, cfU32, 44, lrecl, 0),
    F0(542, cfU32, 44, blksize, 0),
    F0(546, cfU32, 44, primespace, 0),
    F0(550, cfU32, 44, secondspace, 0),
    F0(554, cfU16, 44, autoentab, 0),
    F0(556, cfU16, 44, autoentabwidth, 8),
    F0(558, cfU16, 45, sshprotocol, 0),
    R0(560, cfU16, 45, ssh1cipher, 0, 0, 2),
    F0(562, cfU16, 45, sshreserved, 0),
    F0(564, cfU16, 45, sshremotecommand, 0),
    F0(566, cfU16, 45, sshnopty, 0),
    F0(568, cfU16, 45, sshpopup, 0),
    F0(570, cfU16, 45, ssh1tis, 0),
    F0(572, cfU16, 45, ssh1agentfwd, 0),
    F0(574, cfU16, 45, sshcompression, 0),
    F0(576, cfU16, 45, sshrsakey, 0),
    F0(578, cfU16, 45, verticalcurs, 0),
    F0(580, cfU16, 45, showprotocolevents, 0), // off: a rekey must not write over a running program
    F0(582, cfU16, 46, csh_flag, 3),
    F0(584, cfU16, 46, scpoption, 0),
    F0(586, cfU16, 47, forwardcredentials, 0),
    F0(588, cfU16, 48, telnetdialogcheck, 1),
    F0(590, cfU16, 48, offernaws, 1),
    F0(592, cfU32, 48, encryptoutmask, 0xFFFFFFFC),
    F0(596, cfU32, 48, encryptinmask, 0xFFFFFFFC),
    F0(600, cfU16, 49, vtaddcr, 0),
    F0(602, cfU16, 49, vtapplechars, 0),
    F0(604, cfU16, 50, scpaltcommand, 0),
    F0(606, cfU16, 50, rawcapture, 0),
    F0(608, cfU16, 51, scpsendopt1, 0),
    F0(610, cfU16, 51, scpsendopt2, 0),
    F0(612, cfU16, 52, vt100wrap, 1),
    F0(614, cfU16, 52, ovt16color, 0),
    F0(616, cfU16, 53, requirehostclose, 0),
    F0(618, cfU16, 54, usessl, 0),
    F0(620, cfU16, 54, sslexpired, 0),
    F0(622, cfU16, 54, sslanyroot, 0),
    F0(624, cfU16, 54, sslverifyhost, 1),
    R0(626, cfU32, 54, sslprotocol, 0, 0, 5),
    F0(630, cfU16, 55, promptonwindowclose, 1),
    F0(632, cfU16, 56, telnetprotocol, 1),
    X0(634, cfU16, 56, 0, sendmode, savedsendmode, 2),
    X0(636, cfU16, 56, 0, telnetbinary, savedkeepbit7, 1),
    X0(638, cfU16, 56, 0, echomode, savedechomode, 1),
    R0(640, cfU16, 56, hostmacros, 0, 0, 1),
    F0(642, cfU16, 57, sshautologin, 1),
};
const size_t sessionsettingsfieldcount = sizeof sessionsettingsfields / sizeof sessionsettingsfields[0];

// The twelve stored bytes fill offsets 38 to 49, right up to the field at 50. Only the first seven
// are read back.
constexpr size_t kTermTypesOffset = 38;
constexpr size_t kTermTypesRead = 7;
constexpr size_t kTermTypesStored = 12;

// Loads the barred flags and picks the first type not barred as the current one: flags 1, 1, 0,
// ... give type 2. If the record is too short, or all seven are barred, the settings stay as they
// were; only the second case is reported, through problems.
static void readtermtypes(const uint8_t* rec, size_t len, SessionSettings* s, uint32_t* problems)
{
    ByteReader r = br_make(rec, len);
    br_seek(r, kTermTypesOffset);
    const uint8_t* t = br_span(r, kTermTypesRead);
    if (!t)
        return;
    // The scan finishes before anything is copied, so a set of flags that leaves no usable type
    // never reaches the settings.
    size_t firstzero = 0;
    while (firstzero < kTermTypesRead && t[firstzero] != 0)
        firstzero++;
    if (firstzero == kTermTypesRead) {
        *problems |= kConfAllTypesBarred;
        return;
    }
    std::memcpy(s->termtypesbarred, t, kTermTypesRead);
    s->termtype = s->savedtermtype = int16_t(firstzero);
}

// Fills s from a record, which may be of any version from 1 up, and returns the problems found as
// bits. Members the record doesn't cover keep their values, so s must hold defaults on entry.
// Either colour map may be null, which skips its step; otherwise it must have as many entries as
// palette2.
uint32_t decodesessionsettings(const uint8_t* rec, size_t len, SessionSettings* s, const RGBColor* hostmap16,
                               const RGBColor* globalmap16)
{
    ByteReader r = br_make(rec, len);
    int version = br_s16(r);
    // An empty record, or a version word that is zero or negative as a signed number, ends here
    // with s untouched.
    if (!br_ok(r) || version < 1)
        return kConfBadVersion;
    uint32_t problems = 0;
    confread(sessionsettingsfields, sessionsettingsfieldcount, rec, len, version, reinterpret_cast<uint8_t*>(s));
    // The flags have no row in the table, so their version gate has to stand here.
    if (version >= 5)
        readtermtypes(rec, len, s, &problems);
    // The row's bounds let 0 through, so it is turned into 1 here; a value above 5 has already
    // become 5 in confread.
    if (s->oconntype == 0)
        s->oconntype = 1;
    // Each dimension has passed its own bounds, but the product needs a check of its own: 256 rows
    // of 132 make 33792 cells, over 32000, and both fall back to 24 by 80. The cast makes the
    // multiplication 32-bit, where even 256 * 32000 fits.
    if (uint32_t(s->olinecount) * s->olinelength > 32000) {
        s->olinecount = 24;
        s->olinelength = 80;
    }
    // The copies come after the correction above, so the screen never starts with a rejected size.
    s->screenrows = s->olinecount;
    s->screencols = s->olinelength;
    // palette2 is stored only from version 22 on, so earlier records take the caller's map
    // instead.
    if (version < 22 && hostmap16)
        std::memcpy(s->palette2, hostmap16, sizeof s->palette2);
    // This replaces the palette confread has just loaded, so it must come after that call. It
    // applies to versions 28 to 31 alone, and only with ousehostcolor off.
    if (version >= 28 && version <= 31 && s->ousehostcolor == 0 && globalmap16)
        std::memcpy(s->palette2, globalmap16, sizeof s->palette2);
    // The table reads these two modes into their saved members. They become the live ones only
    // when telnetprotocol is 0; otherwise the live members keep what s held before the call.
    if (version >= 56 && s->telnetprotocol == 0) {
        s->sendmode = s->savedsendmode;
        s->echomode = s->savedechomode;
    }
    return problems;
}

// Writes the current version, whatever version the settings came from. rec must have room for
// kSessionSettingsSize bytes, and since reserved gaps such as offset 190 aren't written, its
// earlier contents show through there.
void encodesessionsettings(const SessionSettings& s, uint16_t trydsdraw, uint8_t* rec)
{
    be_put16(rec, kSessionSettingsVersion);
    be_put16(rec + 2, 1);
    std::memcpy(rec + kTermTypesOffset, s.termtypesbarred, kTermTypesStored);
    // This word sits between the first palette, which ends at 52 + 96 = 148, and the field at 150.
    // It comes from the caller because it isn't a member of the session settings.
    be_put16(rec + 148, trydsdraw);
    confwrite(sessionsettingsfields, sessionsettingsfieldcount, reinterpret_cast<const uint8_t*>(&s), rec,
              kSessionSettingsSize);
}

// ---- 'CONF' 2 ----

#define GS(m) uint16_t(offsetof(GlobalSettings, m))
#define GSZ(m) uint8_t(sizeof(((GlobalSettings*)nullptr)->m))
// Takes the two defaults apart, unlike F0, so that a missing record and an old one can differ. No
// row has bounds narrower than 32 bits.
#define G2(off, t, since, m, absent, older)                                  \
    {                                                                        \
        off, t, since, 0, GS(m), GS(m), GSZ(m), absent, older, 0, 0xFFFFFFFF \
    }

// Rows with since 0 are read from a record of any version. Offset 10 is left out because it holds
// the version itself, which must be known before the rows can be read. The row at 88 is always
// written as zero and never read back.
const ConfField globalsettingsfields[] = {
    G2(0, cfU16, 0, tftpserve, 4, 4),
    G2(2, cfU16, 0, tftpask, 3, 3),
    G2(4, cfU16, 0, trydsdraw, 0, 0),
    G2(6, cfU16, 0, riskydsdraw, 0, 0),
    G2(8, cfU16, 0, quitonclose, 0, 0),
    G2(12, cfU16, 1, mtcpsendasync, 1, 1),
    G2(14, cfU16, 2, edresetselect, 1, 1),
    G2(16, cfU16, 3, keypadswitch, 0, 0),
    G2(18, cfU16, 4, courierprint, 0, 0),
    G2(20, cfU16, 5, ftdodialog, 0, 0),
    G2(22, cfU16, 6, optkeyremap, 1, 1),
    G2(24, cfU16, 7, archivedownload, 0, 0),
    G2(26, cfU16, 8, sendonlyone, 0, 0),
    G2(28, cfU16, 9, usemactcpstatus, 0, 0),
    G2(30, cfU16, 9, mtcppushtimer, 1, 1),
    G2(32, cfU16, 10, showopendialog, 0, 0),
    G2(34, cfU16, 11, mactcppoll, 1, 1),
    G2(36, cfU16, 11, usetextcursor, 1, 1),
    G2(38, cfU16, 11, ft3270hoststart, 0, 0),
    G2(40, cfU16, 11, copyscreen, 0, 0),
    G2(42, cfU16, 12, skipsplash, 0, 0),
    G2(44, cfU16, 13, printserialdefault, 0, 0),
    G2(46, cfU16, 13, autofreescrollbuffers, 1, 1),
    G2(48, cfU16, 13, printportmode, 1, 1),
    G2(50, cfU16, 13, opendefault, 0, 0),
    G2(52, cfU16, 14, zeroscrap, 0, 0),
    G2(54, cfU16, 15, widthalert, 1, 1),
    G2(56, cfU16, 15, clickposition, 0, 0),
    G2(58, cfU16, 16, noconstrain, 0, 0),
    G2(60, cfU16, 17, hideemcursor, 1, 1),
    G2(62, cfU16, 20, wontexport, 0, 0),
    G2(68, cfU32, 20, quorversion, kQuorVersion, kQuorVersion),
    G2(72, cfU16, 20, mpw5set, 0, 0),
    G2(74, cfU16, 20, mpw5global, 0, 0),
    G2(76, cfU16, 21, selfconnectOK, 0, 0),
    G2(78, cfU16, 22, k5destroy, 1, 1),
    G2(80, cfU16, 23, drawantialias, 1, 1),
    G2(82, cfU16, 23, drawantialiassize, 12, 12),
    G2(84, cfU16, 23, drawantialiasalert, 0, 0),
    G2(86, cfU16, 23, hidetextwindowsall, 0, 0),
    {88, cfU32, 0, cfNoRead | cfWriteZero, GS(reserved88), GS(reserved88), GSZ(reserved88), 0, 0, 0, 0xFFFFFFFF},
    G2(92, cfU32, 25, newquorversion, kQuorVersion, kQuorVersion),
    G2(96, cfU32, 25, betaquorversion, kQuorVersion, kQuorVersion),
    G2(100, cfU16, 25, notifynewquorversion, 1, 1),
    G2(102, cfU16, 25, notifybetaquorversion, 1, 1),
    G2(104, cfU16, 26, preferencesloc.v, 100, 100),
    G2(106, cfU16, 26, preferencesloc.h, 60, 60),
    G2(108, cfU32, 25, usecommandfont, 1, 1),
    G2(112, cfU32, 25, updateallusros, 0, 0),
    G2(116, cfU16, 27, addtxtsuffix, 1, 1),
};
const size_t globalsettingsfieldcount = sizeof globalsettingsfields / sizeof globalsettingsfields[0];

// Used when there is no record: the absent column applies, and version 0 marks settings that came
// from none.
void defaultglobalsettings(GlobalSettings* g)
{
    confdefaults(globalsettingsfields, globalsettingsfieldcount, reinterpret_cast<uint8_t*>(g), false);
    g->globversion = 0;
}

void decodeglobalsettings(const uint8_t* rec, size_t len, GlobalSettings* g)
{
    uint8_t* base = reinterpret_cast<uint8_t*>(g);
    // Defaults go in first because confread leaves out fields newer than the record; run after it,
    // this would wipe what was read.
    confdefaults(globalsettingsfields, globalsettingsfieldcount, base, true);
    // The version must be set before confread, which takes it from here to decide which rows the
    // record has.
    g->globversion = br_u16at(br_make(rec, len), 10);
    confread(globalsettingsfields, globalsettingsfieldcount, rec, len, g->globversion, base);
}

void encodeglobalsettings(const GlobalSettings& g, uint8_t* rec)
{
    // The version numbers are raised in a copy, so the caller's settings stay as they are.
    GlobalSettings out = g;
    // Taking the larger value means a record from a newer version isn't marked down when saved,
    // while defaults with version 0 are saved as kGlobalSettingsVersion.
    out.globversion = std::max<uint16_t>(g.globversion, kGlobalSettingsVersion);
    out.quorversion = std::max<uint32_t>(g.quorversion, kQuorVersion);
    be_put16(rec + 10, out.globversion);
    confwrite(globalsettingsfields, globalsettingsfieldcount, reinterpret_cast<const uint8_t*>(&out), rec,
              kGlobalSettingsSize);
}

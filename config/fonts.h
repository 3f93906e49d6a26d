// Fonts, translate tables, colour maps, the x-font list and the start-up
// loads of the application's global resources.
#pragma once
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/types.h"
#include <cstddef>
#include <cstdint>

struct SessionRecord;

// Font numbers of the program's own fonts.
extern int16_t quorchicagofont, alafont, aplfont, quormonafont;
// Font names ('STR#' 140), zero-terminated.
extern char quorchicagofontname[64], newyorkfontname[64], monacofontname[64], monacofontboldname[64],
    courierfontname[64], courierfontboldname[64], monafontname[64], monafontboldname[64], quorfontname[64],
    quorfontboldname[64], iso1fontname[64], iso1fontboldname[64], decfontname[64], decfontboldname[64],
    ansifontname[64], ansifontboldname[64], aplfontname[64], aplfontboldname[64];
extern const char vt100fontname[];

// The nine global colour maps: 32 colours each, in host order (null when missing).
constexpr size_t kColorMapSize = 192;
extern RGBColor *asccolormap, *aschostcolormap, *aschostcolormapuserback, *pcansicolormap, *pcansicolormapuserback,
    *scoansicolormap, *ibmcolormap, *ibmhostcolormap, *ibmhostcolormapuserback;

// Pictures and cursors of the application (null when missing).
extern Handle iconpict, shrinkpict, tapepict, busypict, shiftpict, dubshiftpict, ledpict1, ledpict2, ledpict3, ledpict4,
    printpict, lockpict, fontpict, blinkpict, reversepict, underscorepict;
extern Handle textcursor, editcursor, iconh;
extern uint16_t isClassicX;

// Translate tables.
extern uint8_t nulltranslate[256];
extern const uint8_t *translateoutputibmGE, *translateinputibmGE, *translateinputGEtrue;

// The x-font list: fonts and sizes drawn without anti-aliasing.
constexpr int kXFontMax = 64;
constexpr int kXFontSizes = 32;
struct XFont {
    uint8_t name[256];               // length-prefixed; length 0 ends the table
    uint16_t sizes[kXFontSizes + 1]; // ended by 0
};
extern XFont xFonts[kXFontMax];
extern Handle xFontHand;

void globalconfig();
int32_t openfonts();
void getfonts();
void remapfontname(Handle h);
// The font-family switches of a terminal type (the current session): the
// terminal fits its window to the new font afterwards.
void setmonafont();
void setmonaibmfont();
void setpcansifont();
void gettranslatenum(uint16_t n);
void gettranslatebyname(const char* fontname);
void settranslate();
void resettranslate();
// The default tables of the session's mode (3270 or character).
void settranslatedefaults(SessionRecord* s);
int16_t colormapid(const SessionRecord* s);
// Reads the session's colour map; the terminal installs the palette after it.
int32_t getcolormap();
void savecolormap();
Handle loadxFonts();
Handle buildxFonts(Handle text);
// The font-list file of the settings folder, which loadxFonts reads first
// (noErr also when the file does not exist yet).
OSErr xfontfilespec(FileSpec* out);
int32_t testxFont(int16_t font, int16_t size);
void savebeepresource(Handle sound);
int32_t macrecords();
int32_t macClassicX();

// The number of a font by name, -1 when the platform has no such font.
int16_t fontnumber(const char* name);
// Font names compared with case significant and diacritical marks ignored.
bool samefontname(const char* a, const char* b);
// A 192-byte 'Cmap' (bounded) into 32 host-order colours; false when short.
bool decodecolormap(const uint8_t* p, size_t len, RGBColor* out);
void encodecolormap(const RGBColor* in, uint8_t* p);

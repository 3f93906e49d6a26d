// Printing on QPrinter: the page set-up and print dialogs (Qt's own, driven
// from our loop and from a test script), a job of pages drawn in points
// (1/72 inch) with our fonts, and printing to a PDF file.
#pragma once
#include "platform/qd.h"
#include "platform/types.h"

#include <cstdint>
#include <string>

// A page format is kept flattened (the document's resource): paper size and
// orientation.  An empty or unreadable one is the default (A4 or the
// printer's, portrait).
bool prformatvalid(const std::string& flat);
std::string prdefaultformat();
// A page format for paper of this size in points (landscape when wider than tall).
std::string prformatfrompaper(int32_t width, int32_t height);

// The dialogs: 0 accepted, 128 cancelled, -1 when nothing could be shown.
int32_t prpagesetupdialog(std::string* flat);
// The page range comes back in first and last (1 and 9999 for all pages).
int32_t prprintdialog(const std::string& flat, int16_t* first, int16_t* last);

// Tests answer the dialogs: the script is called on every pass with the
// dialog and may accept or reject it (prdialogaccept, prdialogreject), and
// set the page range the print dialog answers.
struct PrintDialogAnswer {
    int16_t first = 0, last = 0; // 0: what the dialog says
};
using PrintScript = void (*)(void* dialog, int16_t isprintdialog, PrintDialogAnswer* answer, void* arg);
void setprintscript(PrintScript script, void* arg);
PrintScript getprintscript(void** arg);
void prdialogaccept(void* dialog);
void prdialogreject(void* dialog);

// Jobs go to this PDF file instead of a printer while it is set ("" to print).
void setprintoutputfile(const std::string& path);

// A job: begin, pages, end.  One job runs at a time and stays open, across
// calls, until prjobend; its pages follow one another.  0, or -1 when it
// could not start (also while another job runs).
int32_t prjobbegin(const std::string& flat, const char* title);
// The paper and the printable page in points, the page's top left at (0, 0).
void prgetrects(Rect* paper, Rect* page);
// The paper of a flattened page format (the default one when it is not valid).
void prformatpaper(const std::string& flat, Rect* paper);
int32_t prpagebegin();
void prpageend();
// 0, or -1 when the output could not be finished.
int32_t prjobend();
bool prjobrunning();

// Text on the page (baseline at v), in a font of the drawing layer's numbers;
// the font is kept and measured also while no job runs.
void prtextfont(int16_t font, int16_t size, uint8_t face);
void prfontinfo(FontInfo* info);
int16_t prcharwidth(uint8_t c);
int16_t prtextwidth(const uint8_t* text, int32_t length);
void prdrawtext(int16_t h, int16_t v, const uint8_t* text, int32_t length);
void prforecolor(const RGBColor* c);
// A port's pixels (its rect src) into the page rect dst.
void prdrawport(GrafPtr port, const Rect* src, const Rect* dst);

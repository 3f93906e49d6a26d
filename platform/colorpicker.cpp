// The colour picker on QColorDialog (the non-native one, so that our loop drives it).
#include "platform/colorpicker.h"

#include "platform/events.h"
#include "platform/macroman.h"
#include "platform/qtdialogloop.h"

#include <QColorDialog>

#include <string>

namespace {

// Runs a QColorDialog through rundialogloop and converts between 16-bit RGBColor components and
// Qt's 8-bit ones. A script set beforehand is passed to that loop by getcolor; the functions
// taking a void pointer act on a dialog, and their accept or reject sets the result that getcolor
// tests afterwards.
ColorPickerScript pickerscript = nullptr;
void* pickerscriptarg = nullptr;
std::string lasttitle;

// 16-bit components to Qt's and back: 0xFFFF is 255, and 255 comes back as 0xFFFF.
QColor toqt(const RGBColor& c)
{
    return QColor::fromRgb(c.red >> 8, c.green >> 8, c.blue >> 8);
}

RGBColor fromqt(const QColor& q)
{
    // Repeats the byte in both halves, so 0x1234, cut to 0x12 by toqt, comes back as 0x1212.
    auto widen = [](int v) { return uint16_t((v << 8) | v); };
    return RGBColor{widen(q.red()), widen(q.green()), widen(q.blue())};
}

} // namespace

void setcolorpickerscript(ColorPickerScript script, void* arg)
{
    pickerscript = script;
    pickerscriptarg = arg;
}

bool getcolor(Point where, const uint8_t* prompt, const RGBColor* in, RGBColor* out, ColorIdleProc idle, void* arg)
{
    platforminit(nullptr, nullptr);
    QColorDialog dlg;
    dlg.setOption(QColorDialog::DontUseNativeDialog, true);
    // The prompt is a Pascal string: its first byte is the length and the Mac Roman text follows.
    if (prompt)
        dlg.setWindowTitle(
            QString::fromStdString(macromantoutf8(reinterpret_cast<const char*>(prompt + 1), prompt[0])));
    if (in)
        dlg.setCurrentColor(toqt(*in));
    dlg.move(where.h, where.v);
    rundialogloop(dlg, pickerscript, pickerscriptarg, idle, arg);
    // On a cancel, out keeps what the caller had in it.
    if (dlg.result() != QDialog::Accepted)
        return false;
    if (out)
        *out = fromqt(dlg.selectedColor().isValid() ? dlg.selectedColor() : dlg.currentColor());
    return true;
}

void colorpickerchoose(void* qcolordialog, const RGBColor* c)
{
    auto* dlg = static_cast<QColorDialog*>(qcolordialog);
    if (!dlg)
        return;
    if (c)
        dlg->setCurrentColor(toqt(*c));
    dlg->accept();
}

void colorpickercancel(void* qcolordialog)
{
    if (qcolordialog)
        static_cast<QColorDialog*>(qcolordialog)->reject();
}

RGBColor colorpickercurrent(void* qcolordialog)
{
    auto* dlg = static_cast<QColorDialog*>(qcolordialog);
    return dlg ? fromqt(dlg->currentColor()) : RGBColor{0, 0, 0};
}

const char* colorpickertitle(void* qcolordialog)
{
    auto* dlg = static_cast<QColorDialog*>(qcolordialog);
    // Held at file scope so the returned pointer outlives this call; the next call overwrites it.
    lasttitle = dlg ? dlg->windowTitle().toStdString() : std::string();
    return lasttitle.c_str();
}

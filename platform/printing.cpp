// Printing on QPrinter (see printing.h).
#include "platform/printing.h"

#include "platform/bytes.h"
#include "platform/events.h"
#include "platform/qdprint.h"
#include "platform/qtdialogloop.h"

#include <algorithm>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>

namespace {

// Prints through a single global Job, which holds the QPrinter and its QPainter, and passes page
// formats around as flat byte strings. The dialogs load such a string into a temporary printer and
// give back a new string or a page range. A job runs from prjobbegin through its pages to
// prjobend, and drawing between them uses units of 1/72 inch. The print font lives outside the job
// and serves both measuring and drawing. While outputfile is not empty, jobs go to that file as
// PDF.
constexpr uint32_t kFormatMagic = 0x51504631; // "QPF1"

PrintScript printscript = nullptr;
void* printscriptarg = nullptr;
std::string outputfile;

struct Job {
    // Declared before the painter, so it is destroyed after it: a painter must not outlive its
    // device.
    std::unique_ptr<QPrinter> printer;
    QPainter painter;
    double scale = 1.0;
    int pages = 0;
    bool inpage = false;
    // Kept here so that each new page and each text call can set the pen again.
    QColor colour = Qt::black;
};
std::unique_ptr<Job> job;

// The print font: set and measured also between jobs, so that lines per page
// are known before a job begins.
struct PrintFont {
    QFont font;
    int16_t charset = 0;
    bool set = false;
};
PrintFont printfont;

const QFont& currentfont()
{
    // The default font is made on first use, after platforminit, and not when the program starts.
    if (!printfont.set) {
        platforminit(nullptr, nullptr);
        printfont.font = QFont(qdfontfamily(kFontMonaco));
        // A pixel size, because the painter's scale makes one unit a point; a point size would be
        // scaled by the printer's resolution as well.
        printfont.font.setPixelSize(10);
        printfont.charset = qdfontcharset(kFontMonaco);
        printfont.set = true;
    }
    return printfont.font;
}

// Flattened: magic, page size id, orientation, width and height in points.
std::string flatten(const QPageLayout& layout)
{
    std::string s;
    bw_u32(s, kFormatMagic);
    bw_u16(s, uint16_t(layout.pageSize().id()));
    bw_u16(s, layout.orientation() == QPageLayout::Landscape ? 1 : 0);
    // The size is that of the upright paper, and turning is recorded only by the orientation:
    // landscape A4 is still stored as 595 by 842.
    const QSize pt = layout.pageSize().sizePoints();
    bw_u32(s, uint32_t(pt.width()));
    bw_u32(s, uint32_t(pt.height()));
    return s;
}

bool unflatten(const std::string& flat, QPageLayout* out)
{
    ByteReader r = br_make(flat);
    const uint32_t magic = br_u32(r);
    const uint16_t id = br_u16(r);
    const uint16_t landscape = br_u16(r);
    const uint32_t w = br_u32(r), h = br_u32(r);
    // The reader is checked once after all the reads, which also catches a string that is too
    // short. Width and height must be 1 to 14400 points (200 inches), even for a named paper that
    // does not use them.
    if (!br_ok(r) || magic != kFormatMagic || id > QPageSize::LastPageSize || w == 0 || h == 0 || w > 14400 ||
        h > 14400)
        return false;
    QPageSize size = id == QPageSize::Custom ? QPageSize(QSizeF(w, h), QPageSize::Point)
                                             : QPageSize(QPageSize::PageSizeId(id));
    // prformatvalid passes null to have the string checked only.
    if (out)
        *out = QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                           QPageLayout::Point);
    return true;
}

void applyformat(QPrinter& p, const std::string& flat)
{
    QPageLayout layout;
    // A string that does not decode leaves the printer's own paper and orientation in place.
    if (unflatten(flat, &layout)) {
        p.setPageSize(layout.pageSize());
        p.setPageOrientation(layout.orientation());
    }
    // With the full page and no margins the origin is the paper's corner, which is why prgetrects
    // can give one rectangle for both paper and page.
    p.setFullPage(true);
    p.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// Runs a dialog from our loop, the script answering it in tests.
struct ScriptCall {
    int16_t isprint;
    PrintDialogAnswer* answer;
};

void callscript(void* dialog, void* arg)
{
    // `arg` is the ScriptCall on rundialog's stack, which lives as long as the loop runs.
    auto* c = static_cast<ScriptCall*>(arg);
    if (printscript)
        printscript(dialog, c->isprint, c->answer, printscriptarg);
}

int32_t rundialog(QDialog& dlg, int16_t isprint, PrintDialogAnswer* answer)
{
    ScriptCall c{isprint, answer};
    rundialogloop(dlg, callscript, &c, nullptr, nullptr);
    // Anything but acceptance becomes 128, which callers pass on, so it stays distinct from the -1
    // of a failed call.
    return dlg.result() == QDialog::Accepted ? 0 : 128;
}

QString unicodeof(const uint8_t* text, int32_t length, int16_t charset)
{
    QString s;
    s.reserve(length);
    for (int32_t i = 0; i < length; i++) {
        const uint32_t u = charsetunicode(charset, text[i]);
        // Control characters become spaces, so a tab is measured and drawn as one space. Each byte
        // gives exactly one character.
        s.append(QChar(char16_t(u < 0x20 ? 0x20 : u)));
    }
    return s;
}

} // namespace

bool prformatvalid(const std::string& flat)
{
    return unflatten(flat, nullptr);
}

std::string prdefaultformat()
{
    platforminit(nullptr, nullptr);
    QPrinter p;
    // Only the paper comes from the default printer; orientation and margins are fixed.
    return flatten(QPageLayout(p.pageLayout().pageSize(), QPageLayout::Portrait, QMarginsF()));
}

void setprintscript(PrintScript script, void* arg)
{
    printscript = script;
    printscriptarg = arg;
}

PrintScript getprintscript(void** arg)
{
    if (arg)
        *arg = printscriptarg;
    return printscript;
}

void prdialogaccept(void* dialog)
{
    if (dialog)
        static_cast<QDialog*>(dialog)->accept();
}

void prdialogreject(void* dialog)
{
    if (dialog)
        static_cast<QDialog*>(dialog)->reject();
}

void setprintoutputfile(const std::string& path)
{
    outputfile = path;
}

namespace {

// Paper and orientation for a PDF file or a machine without printers, where
// Qt has no page set-up dialog of its own.
int32_t pdfpagesetup(QPrinter& p)
{
    QDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Page Setup"));
    auto* form = new QFormLayout(&dlg);
    auto* paper = new QComboBox(&dlg);
    // The object name lets a script find this box inside the dialog.
    paper->setObjectName(QStringLiteral("paper"));
    const QPageSize::PageSizeId sizes[] = {QPageSize::A4, QPageSize::Letter, QPageSize::Legal,
                                           QPageSize::A3, QPageSize::A5,     QPageSize::Tabloid};
    for (QPageSize::PageSizeId id : sizes) {
        // The size id travels as the item's data, so the choice can be read back whatever the
        // order of the list.
        paper->addItem(QPageSize::name(id), int(id));
        if (p.pageLayout().pageSize().id() == id)
            paper->setCurrentIndex(paper->count() - 1);
    }
    auto* orientation = new QComboBox(&dlg);
    orientation->setObjectName(QStringLiteral("orientation"));
    orientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    orientation->setCurrentIndex(p.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    form->addRow(QStringLiteral("Paper:"), paper);
    form->addRow(QStringLiteral("Orientation:"), orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    PrintDialogAnswer answer;
    const int32_t r = rundialog(dlg, 0, &answer);
    // The printer is changed only on OK, so after Cancel it still has the layout it came with.
    if (r == 0) {
        p.setPageSize(QPageSize(QPageSize::PageSizeId(paper->currentData().toInt())));
        p.setPageOrientation(orientation->currentIndex() ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    return r;
}

} // namespace

int32_t prpagesetupdialog(std::string* flat)
{
    if (!flat)
        return -1;
    platforminit(nullptr, nullptr);
    QPrinter p;
    applyformat(p, *flat);
    // Setting PDF here makes the test below choose our own dialog over the printer's.
    if (!outputfile.empty())
        p.setOutputFormat(QPrinter::PdfFormat);
    int32_t r;
    if (p.outputFormat() != QPrinter::NativeFormat)
        r = pdfpagesetup(p);
    else {
        QPageSetupDialog dlg(&p);
        PrintDialogAnswer answer;
        r = rundialog(dlg, 0, &answer);
    }
    // After a cancel the caller's format is untouched.
    if (r == 0)
        *flat = flatten(p.pageLayout());
    return r;
}

int32_t prprintdialog(const std::string& flat, int16_t* first, int16_t* last)
{
    platforminit(nullptr, nullptr);
    QPrinter p;
    applyformat(p, flat);
    if (!outputfile.empty()) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(outputfile));
    }
    QPrintDialog dlg(&p);
    dlg.setMinMax(1, 9999);
    dlg.setFromTo(1, 9999);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    PrintDialogAnswer answer;
    const int32_t r = rundialog(dlg, 1, &answer);
    if (r != 0)
        return r;
    // The full range stands for all pages and is returned when the user picks no range.
    int16_t a = 1, b = 9999;
    if (p.printRange() == QPrinter::PageRange && p.fromPage() > 0) {
        a = int16_t(std::clamp(p.fromPage(), 1, 9999));
        b = int16_t(std::clamp(p.toPage(), 1, 9999));
    }
    // A positive page number from the script overrides the dialog's, each end on its own.
    if (answer.first > 0)
        a = answer.first;
    if (answer.last > 0)
        b = answer.last;
    if (first)
        *first = a;
    if (last)
        *last = b;
    // A file chosen in the dialog receives the job.
    if (outputfile.empty() && p.outputFormat() == QPrinter::PdfFormat && !p.outputFileName().isEmpty())
        outputfile = p.outputFileName().toStdString();
    return 0;
}

int32_t prjobbegin(const std::string& flat, const char* title)
{
    if (job)
        return -1;
    platforminit(nullptr, nullptr);
    // Built in a local and moved into `job` only when all has succeeded, so a failed start leaves
    // no job running.
    auto j = std::make_unique<Job>();
    j->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Paper and output are set before the painter begins, because begin() opens the first page
    // with them.
    applyformat(*j->printer, flat);
    if (!outputfile.empty()) {
        j->printer->setOutputFormat(QPrinter::PdfFormat);
        j->printer->setOutputFileName(QString::fromStdString(outputfile));
    } else if (!j->printer->isValid())
        return -1;
    j->printer->setDocName(QString::fromUtf8(title ? title : "Quorvel"));
    j->printer->setCreator(QStringLiteral("Quorvel"));
    if (!j->painter.begin(j->printer.get()))
        return -1;
    // Turns points into device dots: at 600 dots per inch the scale is 600 / 72 = 8.33, so 72
    // units cover one inch.
    j->scale = j->printer->resolution() / 72.0;
    j->painter.scale(j->scale, j->scale);
    j->inpage = true;
    j->painter.setFont(currentfont());
    job = std::move(j);
    return 0;
}

bool prjobrunning()
{
    return job != nullptr;
}

std::string prformatfrompaper(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > 14400 || height > 14400)
        return prdefaultformat();
    // The size is stored upright and the turn apart: 792 by 612 becomes landscape on 612 by 792,
    // which matches Letter. A square counts as portrait.
    const bool landscape = width > height;
    const QSize portrait(std::min(width, height), std::max(width, height));
    // A known paper keeps its name; any other stays a custom size.
    const QPageSize size(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    return flatten(QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
}

void prformatpaper(const std::string& flat, Rect* paper)
{
    QPageLayout layout;
    // Stays in force when the format does not decode.
    QSizeF pt(612, 792);
    if (unflatten(flat, &layout))
        pt = layout.fullRect(QPageLayout::Point).size();
    // fullRect already allows for the orientation, so landscape Letter is 792 wide and 612 high.
    // The height comes first because the fields run top, left, bottom, right.
    if (paper)
        *paper = Rect{0, 0, int16_t(pt.height()), int16_t(pt.width())};
}

void prgetrects(Rect* paper, Rect* page)
{
    QSizeF pt(612, 792);
    if (job)
        pt = job->printer->pageLayout().fullRect(QPageLayout::Point).size();
    const Rect r{0, 0, int16_t(pt.height()), int16_t(pt.width())};
    if (paper)
        *paper = r;
    if (page)
        *page = r;
}

int32_t prpagebegin()
{
    if (!job)
        return -1;
    // The first page was opened by prjobbegin, so newPage is needed only from the second on;
    // calling it at once would leave a blank sheet.
    if (job->pages > 0 && !job->printer->newPage())
        return -1;
    job->pages++;
    job->inpage = true;
    job->painter.setPen(job->colour);
    job->painter.setFont(currentfont());
    return 0;
}

void prpageend()
{
    if (job)
        job->inpage = false;
}

int32_t prjobend()
{
    if (!job)
        return -1;
    // Ended explicitly while the printer still exists, so that its result can be returned; the job
    // is freed either way.
    const bool ok = job->painter.end();
    job.reset();
    return ok ? 0 : -1;
}

void prtextfont(int16_t font, int16_t size, uint8_t face)
{
    platforminit(nullptr, nullptr);
    QFont f(qdfontfamily(font));
    f.setPixelSize(size > 0 ? size : 10);
    // Bit 1 is bold and bit 2 italic; the other style bits have no effect here.
    f.setBold(face & 1);
    f.setItalic(face & 2);
    // Without kerning, letter pairs are not drawn closer than prcharwidth suggests for single
    // characters.
    f.setKerning(false);
    printfont.font = f;
    printfont.charset = qdfontcharset(font);
    printfont.set = true;
    // A running job takes the font at once; otherwise prjobbegin picks it up from printfont.
    if (job)
        job->painter.setFont(f);
}

void prfontinfo(FontInfo* info)
{
    if (!info)
        return;
    QFontMetrics fm(currentfont());
    info->ascent = int16_t(fm.ascent());
    info->descent = int16_t(fm.descent());
    // A font may report negative leading; it is given as 0.
    info->leading = int16_t(std::max(0, fm.leading()));
    info->widMax = int16_t(fm.maxWidth());
}

int16_t prcharwidth(uint8_t c)
{
    return prtextwidth(&c, 1);
}

int16_t prtextwidth(const uint8_t* text, int32_t length)
{
    if (!text || length <= 0)
        return 0;
    // currentfont() has to come first: on first use it also sets the charset read on the next
    // line.
    QFontMetrics fm(currentfont());
    return int16_t(fm.horizontalAdvance(unicodeof(text, length, printfont.charset)));
}

void prdrawtext(int16_t h, int16_t v, const uint8_t* text, int32_t length)
{
    if (!job || !text || length <= 0)
        return;
    job->painter.setPen(job->colour);
    // v is the baseline, not the top of the text.
    job->painter.drawText(QPointF(h, v), unicodeof(text, length, printfont.charset));
}

void prforecolor(const RGBColor* c)
{
    if (!job || !c)
        return;
    // Each 16-bit component keeps its high byte: 0xFFFF gives 255 and 0x8000 gives 128.
    job->colour = QColor::fromRgb(c->red >> 8, c->green >> 8, c->blue >> 8);
    job->painter.setPen(job->colour);
}

void prdrawport(GrafPtr port, const Rect* src, const Rect* dst)
{
    const QImage* image = qdportimage(port);
    if (!job || !image || !src || !dst)
        return;
    const QRect s(src->left, src->top, src->right - src->left, src->bottom - src->top);
    const QRectF d(dst->left, dst->top, dst->right - dst->left, dst->bottom - dst->top);
    // The source is in image pixels and the target in points, and the image is stretched to fit:
    // 100 by 50 pixels into 200 by 100 points doubles it.
    job->painter.drawImage(d, *image, s);
}

// The choosers on QFileDialog (the non-native one, so that our loop drives it).
#include "platform/navigation.h"

#include "platform/events.h"
#include "platform/macroman.h"
#include "platform/qtdialogloop.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <vector>

namespace {

// Runs the open, save and folder choosers on QFileDialog. navrun sets the dialog up from the
// request, puts a filtering proxy over its file list and hands it to rundialogloop with the
// installed script and the caller's idle procedure. The accepted path is then turned into a
// FileSpec, and a path that cannot be turned into one counts as failure. The script and its
// argument are shared by all runs until setnavscript replaces them.
NavScript navscript = nullptr;
void* navscriptarg = nullptr;

QString fromroman(const std::string& s)
{
    return QString::fromStdString(macromantoutf8(s.data(), s.size()));
}

// Shows folders, and the files of the asked-for types; never a sidecar.
class TypeFilter : public QSortFilterProxyModel {
public:
    // Read only when `all` is false.
    std::vector<OSType> types;
    bool all = true;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!fs)
            return true;
        // The row counts in the source model, so the index is made there and not in the proxy.
        QModelIndex index = fs->index(row, 0, parent);
        std::string leaf = fs->fileName(index).toStdString();
        // Tested before folders and `all`, so sidecars stay hidden even when every file is shown.
        if (issidecarname(leaf))
            return false;
        // Folders pass whatever the types, so the user can still move through them.
        if (fs->isDir(index) || all)
            return true;
        FileSpec spec;
        FinderInfo info;
        // In a list limited by type, a file whose type cannot be read is left out.
        if (fsspecfrompath(fs->filePath(index).toStdString(), &spec) != noErr || getfinderinfo(spec, &info) != noErr)
            return false;
        return std::find(types.begin(), types.end(), info.type) != types.end();
    }
};

} // namespace

void setnavscript(NavScript script, void* arg)
{
    navscript = script;
    navscriptarg = arg;
}

NavScript getnavscript(void** arg)
{
    if (arg)
        *arg = navscriptarg;
    return navscript;
}

bool navrun(const NavRequest& request, FileSpec* chosen, NavIdleProc idle, void* arg)
{
    platforminit(nullptr, nullptr);
    QFileDialog dlg;
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    switch (request.kind) {
    case kNavGetFile:
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case kNavChooseObject:
        // A folder or a file: the folder mode that still lists the files.
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, false);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case kNavChooseFolder:
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case kNavPutFile:
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // Replacing a file is asked by the caller, in our own loop.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        break;
    }
    // With no title given the chooser keeps its own ("Open", "Save As",
    // "Find Directory"), which its mode sets.
    if (!request.title.empty())
        dlg.setWindowTitle(fromroman(request.title));
    auto* filter = new TypeFilter;
    // A null list shows everything as a negative count does; a count of 0 with a list shows
    // folders only.
    filter->all = request.typecount < 0 || !request.types;
    if (!filter->all)
        filter->types.assign(request.types, request.types + request.typecount);
    // The dialog becomes the filter's parent and deletes it.
    dlg.setProxyModel(filter);
    // With no start folder, or one that gives no path, the chooser opens in documentsfolder().
    std::string start = request.startdir ? pathforfolderid(request.startvol, request.startdir) : std::string();
    dlg.setDirectory(QString::fromStdString(start.empty() ? documentsfolder() : start));
    if (!request.startname.empty())
        dlg.selectFile(fromroman(request.startname));

    rundialogloop(dlg, navscript, navscriptarg, idle, arg);
    // On this and the next failure *chosen is left as it was.
    if (dlg.result() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    FileSpec spec;
    if (fsspecfrompath(dlg.selectedFiles().first().toStdString(), &spec) != noErr)
        return false;
    if (chosen)
        *chosen = spec;
    return true;
}

void navreject(void* qfiledialog)
{
    if (qfiledialog)
        static_cast<QFileDialog*>(qfiledialog)->reject();
}

// What the journeys of this folder share beyond the harness: files read
// back, windows looked for, a shell opened from the File menu, a file chooser
// answered.
#pragma once
#include "support/journey.h"

#include <QImage>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace journeyhelpers {

inline std::string filetext(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Every path under a folder whose leaf is `name`, depth first.
inline void findall(const std::string& folder, const std::string& name, std::vector<std::string>* out)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string path = folder + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (n == name)
            out->push_back(path);
        if (S_ISDIR(st.st_mode))
            findall(path, name, out);
    }
    closedir(d);
}

inline std::string titleof(const std::string& id)
{
    return journey::run({"xdotool", "getwindowname", id}, 10).out;
}

// A URL's question (open a session to this host?): the newest of two or
// more visible windows titled "Quorvel" (the application window is the
// other), or an empty window.
inline journey::Window urlquestion()
{
    journey::Run r = journey::searchwindows({"--onlyvisible", "--name", "^Quorvel$"});
    std::istringstream in(r.out);
    std::vector<unsigned long> ids;
    for (unsigned long id; in >> id;)
        ids.push_back(id);
    journey::Window w;
    if (ids.size() >= 2)
        w.id = std::to_string(*std::max_element(ids.begin(), ids.end()));
    return w;
}

// File > New > Shell from the application window; the shell's window once it
// comes to the front (not `other`, a window of another program), or an empty one.
inline journey::Window newshell(const journey::Window& other = journey::Window{})
{
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    std::string why;
    EXPECT_TRUE(appwin.ok()) << journey::windowtitles();
    if (!appwin.ok() || !journey::menupick(appwin, {"File", "New", "Shell"}, &why)) {
        ADD_FAILURE() << why;
        return journey::Window{};
    }
    journey::Window shell;
    if (!journey::waituntil(30, [&] {
            shell = journey::activewindow();
            return shell.ok() && shell.id != appwin.id && shell.id != other.id && shell.width > 300;
        })) {
        // Whatever is in front instead must not take the keys meant for a shell.
        ADD_FAILURE() << "no shell window came to the front: " << journey::windowtitles();
        return journey::Window{};
    }
    return shell;
}

// The question whether to open a received archive, once it comes: it names
// the file, and the person declines.
// The alert of a receive whose folder cannot take the file, read and
// answered: it names the file, what failed and the system's reason.  Words
// that stand apart are looked for (the path, between slashes, is not one:
// the interop tests read the whole text).
inline void answercannotwrite(journey::Program& app)
{
    journey::Window alert;
    ASSERT_TRUE(journey::waituntil(120,
                                   [&] {
                                       alert = urlquestion();
                                       return alert.ok();
                                   }))
        << "no alert: " << journey::windowtitles() << app.screen();
    EXPECT_TRUE(journey::textshown(alert, "received")) << "the alert names the file";
    EXPECT_TRUE(journey::textshown(alert, "written:")) << "the alert says what failed";
    EXPECT_TRUE(journey::textshown(alert, "directory")) << "the alert says why";
    journey::key(alert, "Return");
    ASSERT_TRUE(journey::waituntil(30, [&] { return journey::activewindow().id != alert.id; }));
}

inline void declineopening()
{
    journey::Window question;
    EXPECT_TRUE(journey::waituntil(60,
                                   [&] {
                                       question = urlquestion();
                                       return question.ok();
                                   }))
        << "no question whether to open the received file: " << journey::windowtitles();
    if (question.ok()) {
        EXPECT_TRUE(journey::textshown(question, "Open the received file")) << "the question names the file";
        journey::key(question, "Escape");
    }
}

// Where items of the session, host-key and login dialogs lie in their windows.
struct Spot {
    int x, y;
};
constexpr Spot kNameField{313, 22}, kShellRadio{128, 51}, kTelnetRadio{300, 51}, kSshRadio{384, 51},
    kHostField{249, 80}, kPortField{474, 80}, kTerminalPopup{207, 142}, kUserField{209, 206}, kSessionOk{465, 420};
constexpr Spot kRefuseKey{427, 184}, kAcceptAndSave{191, 184};
constexpr Spot kPasswordField{248, 102}, kLoginOk{347, 144};

inline void click(const journey::Window& w, Spot at)
{
    journey::click(w, at.x, at.y);
}

// File > New > Session… by the shortcut its menu shows: the session dialog
// once it shows, or an empty window.
inline journey::Window sessiondialog(const journey::Window& appwin)
{
    journey::key(appwin, "ctrl+shift+n");
    return journey::findwindow("Configure Terminal Session", 30);
}

// File > New > Session… by the shortcut its menu shows, filled in and
// confirmed; `ssh` picks SSH, else telnet.
inline void newsession(const journey::Window& appwin, const std::string& name, bool ssh, int port,
                       const std::string& user = "")
{
    journey::Window d = sessiondialog(appwin);
    ASSERT_TRUE(d.ok()) << journey::windowtitles();
    click(d, kNameField);
    journey::type(d, name);
    click(d, ssh ? kSshRadio : kTelnetRadio);
    click(d, kHostField);
    journey::type(d, "127.0.0.1");
    click(d, kPortField);
    journey::type(d, std::to_string(port));
    if (!user.empty()) {
        click(d, kUserField);
        journey::type(d, user);
    }
    click(d, kSessionOk);
    ASSERT_TRUE(journey::waituntil(30, [&] { return !journey::findwindow("Configure Terminal Session", 0).ok(); }))
        << "the session dialog stayed up";
}

// A new host's key accepted and saved, then the password typed into the login dialog.
inline void sshlogin(const std::string& password)
{
    journey::Window question = journey::findwindow("New Host Key", 60);
    ASSERT_TRUE(question.ok()) << journey::windowtitles();
    click(question, kAcceptAndSave);
    journey::Window login = journey::findwindow("Log In", 60);
    ASSERT_TRUE(login.ok()) << journey::windowtitles();
    click(login, kPasswordField);
    journey::type(login, password);
    click(login, kLoginOk);
}

// The window that came to the front after `before`, once there is one; an
// empty window when none came in the time.
inline journey::Window newfront(const journey::Window& before, double seconds = 30)
{
    journey::Window w;
    if (!journey::waituntil(seconds, [&] {
            w = journey::activewindow();
            return w.ok() && w.id != before.id;
        }))
        return journey::Window{};
    return w;
}

// A dialog opened over a window: its corner at the window's, below that
// window's menu bar at most.
inline void expectover(const journey::Window& dialog, const journey::Window& under)
{
    EXPECT_NEAR(dialog.x, under.x, 4) << "the dialog is not over the session's window";
    EXPECT_GE(dialog.y, under.y) << "the dialog is not over the session's window";
    EXPECT_LE(dialog.y, under.y + 60) << "the dialog is not over the session's window";
}

// Answers a file chooser with a full path, as a person types one.
inline void answerchooser(const journey::Window& dlg, const std::string& path)
{
    journey::key(dlg, "ctrl+a");
    journey::type(dlg, path);
    // On a loaded machine the name field's completion list can open late,
    // after the typing, and take a Return for itself: the chooser then still
    // holds the whole path, and Return is pressed again.
    bool gone = false;
    for (int tries = 0; tries < 3 && !gone; tries++) {
        if (tries > 0 && journey::activewindow().id != dlg.id)
            break;
        journey::key(dlg, "Return");
        gone = journey::waituntil(tries < 2 ? 10 : 30, [&] { return journey::activewindow().id != dlg.id; });
    }
    ASSERT_TRUE(gone || journey::activewindow().id != dlg.id) << "the chooser stayed: " << journey::windowtitles();
}

// Answers the file chooser that comes to the front over `owner`.
inline void choosefile(const journey::Window& owner, const std::string& path)
{
    journey::Window dlg = newfront(owner);
    ASSERT_TRUE(dlg.ok()) << "no file chooser: " << journey::windowtitles();
    answerchooser(dlg, path);
}

// The X clipboard's text, as another program pastes it.
inline std::string clipboard()
{
    return journey::run({"xclip", "-selection", "clipboard", "-o"}, 5).out;
}

// Puts text on the X clipboard as another program does (xclip keeps it until another owner takes it).
inline void setclipboard(const std::string& text)
{
    journey::run({"sh", "-c", "printf %s \"$1\" | xclip -selection clipboard -i >/dev/null 2>&1 &", "sh", text});
    journey::waituntil(10, [&] { return clipboard() == text; });
}

// The selected text of a dialog's field as Edit > Copy's key copies it out,
// copied again until it is `want` or the time is up; what was last copied.
inline std::string copiedfield(const journey::Window& dialog, const std::string& want, double seconds = 20)
{
    std::string field;
    journey::waituntil(seconds, [&] {
        journey::key(dialog, "ctrl+shift+c");
        field = clipboard();
        return field == want;
    });
    return field;
}

// The rows of a session window's picture that hold ink (pixels unlike the
// screen's empty middle), each as its first and last y, from the middle up;
// the scroll bar's column is left out.
inline std::vector<std::pair<int, int>> inkbands(const QImage& picture)
{
    const int middle = picture.height() * 3 / 5;
    const QRgb ground = picture.pixel(picture.width() / 2, middle);
    const auto inked = [&](int y) {
        for (int x = 8; x < picture.width() - 40; x++)
            if (picture.pixel(x, y) != ground)
                return true;
        return false;
    };
    std::vector<std::pair<int, int>> bands;
    for (int y = middle; y > 0; y--) {
        if (!inked(y))
            continue;
        int top = y;
        while (top > 0 && inked(top - 1))
            top--;
        bands.emplace_back(top, y);
        y = top;
    }
    return bands;
}

// The share of a row band's pixels that are ink: a selected row, drawn
// inverted, has far more than its text alone.
inline double inkshare(const QImage& picture, std::pair<int, int> band)
{
    const QRgb ground = picture.pixel(picture.width() / 2, picture.height() * 3 / 5);
    int ink = 0, all = 0;
    for (int y = band.first; y <= band.second; y++)
        for (int x = 8; x < picture.width() / 2; x++, all++)
            ink += picture.pixel(x, y) != ground;
    return all ? double(ink) / all : 0;
}

} // namespace journeyhelpers

#include "support/journey.h"
#include "support/findtext.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace journey {

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program with its output in two pipes, to its end or its deadline.
Run runwith(const std::vector<std::string>& args, double seconds, const std::string& input = "")
{
    Run r;
    int out[2], err[2], in[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0)
        return r;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
        r.err = "could not write the input";
    close(in[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    auto drain = [&](int fd, std::string& into) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            into.append(buf, size_t(n));
    };
    if (pid > 0) {
        auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        for (;;) {
            pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
            poll(p, 2, 10);
            drain(out[0], r.out);
            drain(err[0], r.err);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
        }
    }
    drain(out[0], r.out);
    drain(err[0], r.err);
    close(out[0]);
    close(err[0]);
    return r;
}

// The xdotool call must work: a failure is the test's, named with its words.
void xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    Run r = runwith(all, 30);
    if (r.status != 0) {
        std::string words;
        for (const std::string& a : args)
            words += " " + a;
        ADD_FAILURE() << "xdotool" << words << " failed (" << r.status << "): " << r.err;
    }
}

// The picture of a window (its client area) or of the whole display.
QImage grab(const std::string& window)
{
    // The display is read through the test's own connection to it: through
    // `import`, each look costs a program start and a PNG written and read,
    // which a loaded machine makes last a second or more.
    if (window == "root") {
        ensuregui();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QImage img = screen->grabWindow(0).toImage();
            if (!img.isNull())
                return img.convertToFormat(QImage::Format_RGB32);
        }
    }
    char name[] = "/tmp/quorvel-shot-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return {};
    close(fd);
    std::string path = std::string(name) + ".png";
    std::rename(name, path.c_str());
    Run r = runwith({"import", "-window", window, path}, 30);
    QImage img;
    if (r.status == 0)
        img.load(QString::fromStdString(path));
    unlink(path.c_str());
    return img.convertToFormat(QImage::Format_RGB32);
}

// The picture with every pixel that `before` shows the same made white.
QImage onlychanged(const QImage& now, const QImage& before)
{
    if (before.size() != now.size())
        return now;
    QImage out = now;
    for (int y = 0; y < out.height(); y++) {
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        for (int x = 0; x < out.width(); x++)
            if (o[x] == b[x])
                o[x] = qRgb(255, 255, 255);
    }
    return out;
}

// The box around every pixel of `area` that `before` shows otherwise.
QRect changedbox(const QImage& now, const QImage& before, const QRect& area)
{
    if (before.size() != now.size())
        return area;
    const QRect r = area.intersected(now.rect());
    int left = r.right() + 1, right = r.left() - 1, top = r.bottom() + 1, bottom = r.top() - 1;
    for (int y = r.top(); y <= r.bottom(); y++) {
        const QRgb* o = reinterpret_cast<const QRgb*>(now.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        for (int x = r.left(); x <= r.right(); x++)
            if (o[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Where a window's client area lies on the root (xwininfo's absolute corner:
// xdotool's counts a reparenting window manager's frame twice).
Window geometry(const std::string& id)
{
    Window w;
    Run r = runwith({"xwininfo", "-id", id}, 10);
    if (r.status != 0)
        return w;
    std::istringstream in(r.out);
    std::string line;
    auto value = [&](const char* key, int* into) {
        size_t at = line.find(key);
        if (at != std::string::npos)
            *into = std::atoi(line.c_str() + at + std::strlen(key));
    };
    while (std::getline(in, line)) {
        value("Absolute upper-left X:", &w.x);
        value("Absolute upper-left Y:", &w.y);
        value("Width:", &w.width);
        value("Height:", &w.height);
    }
    w.id = id;
    return w;
}

std::string shotdir()
{
    if (const char* d = getenv("QUORVEL_SHOT_DIR"))
        return d;
    return std::string(QUORVEL_BINARY_DIR) + "/journey-shots";
}

} // namespace

bool waituntil(double seconds, const std::function<bool()>& done)
{
    auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
        if (Clock::now() > end)
            return false;
        usleep(20000);
    }
    return true;
}

Run run(const std::vector<std::string>& args, double seconds)
{
    return runwith(args, seconds);
}

void Desktop::start()
{
    REQUIRE_PEER("Xvfb", "xvfb");
    REQUIRE_PEER("xdotool", "xdotool");
    REQUIRE_PEER("openbox", "openbox");
    REQUIRE_PEER("import", "imagemagick");
    REQUIRE_PEER("xclip", "xclip");
    REQUIRE_PEER("xprop", "x11-utils");
    REQUIRE_PEER("xwininfo", "x11-utils");
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    ASSERT_FALSE(home.path.empty());
    setenv("HOME", home.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path + "/.cache").c_str(), 1);
    std::filesystem::create_directories(home.path + "/Documents");
    setenv("XDG_DOCUMENTS_DIR", (home.path + "/Documents").c_str(), 1);
    runtime = home.path + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A plain prompt, the same in every shell a test starts.
    setenv("PS1", "$ ", 1);
    setenv("SHELL", "/bin/sh", 1);
    unsetenv("QUORVEL_TEST_PROGRAM");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    wm = xtest::spawn({"openbox", "--sm-disable"}, -1, true);
    ASSERT_GT(wm, 0) << "openbox did not start";
    // The window manager is up once it has claimed the root window.
    bool up = waituntil(20, [] {
        Run r = runwith({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5);
        return r.status == 0 && r.out.find("window id") != std::string::npos;
    });
    ASSERT_TRUE(up) << "openbox did not take the display";
}

Desktop::~Desktop()
{
    if (wm > 0) {
        kill(wm, SIGTERM);
        xtest::waitfor(wm, 10);
    }
}

Run searchwindows(const std::vector<std::string>& criteria, double seconds)
{
    std::vector<std::string> args = {"xdotool", "search"};
    args.insert(args.end(), criteria.begin(), criteria.end());
    Run r;
    // xdotool stops at the X error of a window that went away while it
    // looked, having printed nothing: that search tells nothing either way.
    for (int tries = 0; tries < 20; tries++) {
        r = runwith(args, seconds);
        if (r.status == 0 || r.err.find("X Error") == std::string::npos)
            break;
    }
    return r;
}

Window findwindow(const std::string& title, double seconds)
{
    std::string id;
    waituntil(seconds, [&] {
        Run r = searchwindows({"--onlyvisible", "--name", "^" + title + "$"}, 5);
        id = r.out.substr(0, r.out.find('\n'));
        return !id.empty();
    });
    return id.empty() ? Window{} : geometry(id);
}

Window activewindow()
{
    Run r = runwith({"xdotool", "getactivewindow"}, 10);
    std::string id = r.out.substr(0, r.out.find('\n'));
    return id.empty() ? Window{} : geometry(id);
}

std::string windowtitles()
{
    Run r = runwith(
        {"sh", "-c",
         "for w in $(xdotool search --onlyvisible --name .); do echo \"[$(xdotool getwindowname $w)]\"; done"},
        10);
    return r.out;
}

void activate(const Window& w)
{
    xdo({"windowactivate", "--sync", w.id});
}

Window movewindow(const Window& w, int x, int y)
{
    runwith({"xdotool", "windowmove", w.id, std::to_string(x), std::to_string(y)}, 10);
    Window now;
    if (!waituntil(20, [&] {
            now = geometry(w.id);
            return now.ok() && now.x >= x && now.y >= y && now.x < x + 40 && now.y < y + 80;
        }))
        return Window{};
    return now;
}

void key(const Window& w, const std::string& keys)
{
    std::vector<std::string> args{"windowactivate", "--sync", w.id, "key", "--clearmodifiers", "--delay", "40"};
    std::istringstream in(keys);
    std::string k;
    while (in >> k)
        args.push_back(k);
    xdo(args);
}

void type(const Window& w, const std::string& text)
{
    xdo({"windowactivate", "--sync", w.id, "type", "--clearmodifiers", "--delay", "25", text});
}

void typeline(const Window& w, const std::string& text)
{
    type(w, text);
    key(w, "Return");
}

void click(const Window& w, int x, int y, int button)
{
    xdo({"windowactivate", "--sync", w.id, "mousemove", "--window", w.id, std::to_string(x), std::to_string(y), "click",
         std::to_string(button)});
}

void wheel(const Window& w, int x, int y, int notches)
{
    std::string button = notches < 0 ? "4" : "5";
    std::vector<std::string> args{"mousemove", "--window", w.id, std::to_string(x), std::to_string(y)};
    for (int i = 0; i < std::abs(notches); i++) {
        args.push_back("click");
        args.push_back(button);
    }
    xdo(args);
}

void drag(const Window& w, int x0, int y0, int x1, int y1)
{
    xdo({"windowactivate",
         "--sync",
         w.id,
         "mousemove",
         "--window",
         w.id,
         std::to_string(x0),
         std::to_string(y0),
         "mousedown",
         "1",
         "mousemove",
         "--window",
         w.id,
         std::to_string((x0 + x1) / 2),
         std::to_string((y0 + y1) / 2),
         "mousemove",
         "--window",
         w.id,
         std::to_string(x1),
         std::to_string(y1),
         "mouseup",
         "1"});
}

namespace {

// The program's menus on the screen.  A menu is an unmanaged window
// (override-redirect) straight under the root: the window manager's frames
// hold the program's other windows, and a window it has not framed yet is
// not unmanaged.  A menu bar's menus are typed as drop-down menus, but a
// pop-up's list comes as a plain window; tooltips are unmanaged too.
int openmenus()
{
    const std::string program = std::filesystem::path(QUORVEL_BINARY).filename().string();
    Run r = searchwindows({"--onlyvisible", "--maxdepth", "1", "--class", "^" + program + "$"});
    std::istringstream in(r.out);
    int n = 0;
    for (std::string id; in >> id;) {
        if (runwith({"xwininfo", "-id", id}, 10).out.find("Override Redirect State: yes") == std::string::npos)
            continue;
        if (runwith({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}, 10).out.find("_TOOLTIP") == std::string::npos)
            n++;
    }
    return n;
}

// Closes the open menus with an Escape for each: one more would reach the
// window beneath, a shell session's host among them.
void closemenus()
{
    int open = openmenus();
    for (int tries = 0; open > 0 && tries < 8; tries++) {
        xdo({"key", "Escape"});
        waituntil(5, [&] {
            int now = openmenus();
            bool fewer = now < open;
            open = now;
            return fewer || now == 0;
        });
    }
}

// One try at a menu pick: the title clicked, each item looked for in what
// opened for `itemwait` seconds.
bool menupickonce(const Window& w, const std::vector<std::string>& path, double itemwait, std::string* why)
{
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    activate(w);
    Window g = geometry(w.id);
    // The title, in the strip across the top of the window.
    QFont barfont = QApplication::font("QMenuBar");
    Found title;
    waituntil(60, [&] {
        QImage img = grab("root");
        QRect strip(g.x, g.y - 4, g.width, QFontMetrics(barfont).height() * 3 + 4);
        title = findtext(img, QString::fromStdString(path[0]), barfont, strip);
        return title.x >= 0;
    });
    if (title.x < 0)
        return fail("the menu title \"" + path[0] + "\" is not in the window's menu bar");
    int px = title.x + title.width / 2, py = title.y + title.height / 2;
    // Only what the menu brought up is searched: the same words in a window
    // beneath (a hint naming File > New) are never taken for its items.
    QImage before = grab("root");
    xdo({"mousemove", std::to_string(px), std::to_string(py), "click", "1"});
    QFont itemfont = QApplication::font("QMenu");
    // An item's text starts its line: more than a word gap is clear before it.
    const int itemstart = QFontMetrics(itemfont).horizontalAdvance(' ') * 2 + 1;
    for (size_t i = 1; i < path.size(); i++) {
        // The item lies in the menu that just opened: below the title, or to
        // the right of the item that opened a submenu.
        QRect area = i == 1 ? QRect(px - 60, py, 560, 900) : QRect(px, py - 300, 560, 900);
        Found item;
        // A loaded machine can take long to show a menu; a submenu whose
        // hover came while its menu was still opening gets the hover again.
        auto hovered = Clock::now();
        int nudges = 0;
        QImage now;
        waituntil(itemwait, [&] {
            now = grab("root");
            Found nearest;
            item = findtext(onlychanged(now, before), QString::fromStdString(path[i]), itemfont, area, itemstart,
                            &nearest);
            // Dark ink where the menu covers a dark window or desktop is
            // unchanged, so blanked above: an item over the desktop loses its
            // letters there, and a neighbour one letter apart (XMODEM for
            // YMODEM) can score higher.  Where what changed nearly matches,
            // the picture as it is is searched too, within what the menu
            // covers, and the better match taken.
            if (item.x >= 0 ? item.score < 0.999 : nearest.score > 0.6) {
                Found whole = findtext(now, QString::fromStdString(path[i]), itemfont, changedbox(now, before, area),
                                       itemstart);
                if (whole.x >= 0 && (item.x < 0 || whole.score > item.score))
                    item = whole;
            }
            if (item.x >= 0)
                return true;
            if (i > 1 && Clock::now() - hovered > std::chrono::seconds(3)) {
                nudges++;
                xdo({"mousemove", std::to_string(px + nudges % 2), std::to_string(py)});
                hovered = Clock::now();
            }
            return false;
        });
        before = now;
        if (item.x < 0) {
            closemenus();
            return fail("the item \"" + path[i] + "\" is not in the menu that opened");
        }
        px = item.x + item.width / 2;
        py = item.y + item.height / 2;
        // A click on an item opens its submenu at once (a hover waits for a
        // timer that a loaded machine can starve), or runs its command.
        xdo({"mousemove", std::to_string(px), std::to_string(py), "click", "1"});
    }
    return true;
}

} // namespace

bool menushown(double seconds)
{
    return waituntil(seconds, [] { return openmenus() > 0; });
}

bool menupick(const Window& w, const std::vector<std::string>& path, std::string* why)
{
    if (path.empty()) {
        if (why)
            *why = "no menu named";
        return false;
    }
    ensuregui();
    // A click that came while a new window's menu bar was still being built,
    // or while a loaded machine was still raising the window, opens nothing:
    // the menus are closed and the whole path is tried again.  Nothing has
    // been picked until the last click, so a new try cannot pick twice.
    for (int attempt = 1;; attempt++) {
        if (menupickonce(w, path, attempt < 3 ? 20 : 60, why))
            return true;
        std::fprintf(stderr, "journey: menu pick, try %d: %s\n", attempt, why ? why->c_str() : "");
        if (attempt == 3)
            return false;
        waituntil(1, [] { return false; });
        // A menu that opened only after its try gave up is closed too.
        closemenus();
    }
}

namespace {

Found findinwindow(const Window& w, const std::string& text, double seconds)
{
    ensuregui();
    Found f;
    waituntil(seconds, [&] {
        Window g = geometry(w.id);
        QImage img = grab("root");
        f = findtext(img, QString::fromStdString(text), QApplication::font(), QRect(g.x, g.y, g.width, g.height));
        return f.x >= 0;
    });
    return f;
}

} // namespace

bool textshown(const Window& w, const std::string& text, double seconds)
{
    return findinwindow(w, text, seconds).x >= 0;
}

bool clicktext(const Window& w, const std::string& text, std::string* why, int clicks)
{
    activate(w);
    Found f = findinwindow(w, text, 10);
    if (f.x < 0) {
        if (why)
            *why = "\"" + text + "\" is not in the window";
        return false;
    }
    xdo({"mousemove", std::to_string(f.x + f.width / 2), std::to_string(f.y + f.height / 2), "click", "--repeat",
         std::to_string(clicks), "--delay", "120", "1"});
    return true;
}

QImage picture(const Window& w)
{
    Window g = geometry(w.id);
    QImage all = grab("root");
    return all.isNull() ? all : all.copy(g.x, g.y, g.width, g.height);
}

bool shot(const std::string& path)
{
    return runwith({"import", "-window", "root", path}, 30).status == 0;
}

void Program::start(Desktop& d, const std::vector<std::string>& args, bool notice)
{
    desk = &d;
    log = d.home.path + "/program.log";
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // $QUORVEL_JOURNEY_WRAP, words split at blanks, runs the program (one
    // that caps its CPU, say): it must exec the command it is given.
    std::vector<std::string> all;
    if (const char* wrap = getenv("QUORVEL_JOURNEY_WRAP")) {
        std::istringstream words(wrap);
        for (std::string w; words >> w;)
            all.push_back(w);
    }
    all.push_back(QUORVEL_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& a : all)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fd);
    ASSERT_EQ(rc, 0) << "could not start " << QUORVEL_BINARY;
    if (!notice)
        return;
    // The first start in a fresh home asks about cryptography: agree as a
    // person does, pressing Return (the default button) until it goes.
    Window n = findwindow("Cryptography", 60);
    ASSERT_TRUE(n.ok()) << "no first-run notice; windows: " << windowtitles() << output();
    bool gone = waituntil(60, [&] {
        if (findwindow("Cryptography", 0).ok())
            runwith({"xdotool", "windowactivate", "--sync", n.id, "key", "Return"}, 10);
        return waituntil(2, [&] { return !findwindow("Cryptography", 0).ok(); });
    });
    ASSERT_TRUE(gone) << "the first-run notice stayed after Return";
}

bool Program::running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

std::string Program::output() const
{
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    return text.empty() ? "" : "\nprogram output:\n" + text;
}

Run Program::send(const std::string& event, const std::vector<std::string>& args, double seconds)
{
    std::vector<std::string> all{QUORVEL_BINARY, "--send", event};
    all.insert(all.end(), args.begin(), args.end());
    return runwith(all, seconds);
}

std::string Program::screen()
{
    // A marker on the clipboard first, so that the copy is seen to arrive.
    std::string marker = "journey-marker-" + std::to_string(getpid()) + "-" + std::to_string(rand());
    runwith({"sh", "-c", "printf %s \"$1\" | xclip -selection clipboard -i -quiet -loops 1 >/dev/null 2>&1 &", "sh",
             marker},
            10);
    waituntil(5, [&] { return runwith({"xclip", "-selection", "clipboard", "-o"}, 5).out == marker; });
    // Select All, then Copy, as the action text of the two edit actions.
    Run e = send("exec", {"!EA!EC"});
    if (e.status != 0) {
        lasterror = "exec of Select All and Copy: " + std::to_string(e.status) + " " + e.err;
        return "";
    }
    std::string text;
    waituntil(10, [&] {
        Run r = runwith({"xclip", "-selection", "clipboard", "-o"}, 5);
        if (r.status != 0 || r.out == marker)
            return false;
        text = r.out;
        return true;
    });
    lasterror = text.empty() ? "Select All and Copy put nothing on the clipboard" : "";
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

bool Program::screenholds(const std::string& text, double seconds)
{
    return waituntil(seconds, [&] { return screen().find(text) != std::string::npos; });
}

int Program::wait(double seconds)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(20000);
    }
    return -1;
}

void Program::stop()
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (wait(20) < 0 && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

Program::~Program()
{
    stop();
}

void Journey::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
}

void Journey::TearDown()
{
    if (!HasFailure())
        return;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = shotdir();
    std::filesystem::create_directories(dir);
    // A parameterised test's names hold '/', which must not make folders.
    std::string leaf = std::string(t->test_suite_name()) + "." + t->name() + ".png";
    std::replace(leaf.begin(), leaf.end(), '/', '-');
    std::string file = dir + "/" + leaf;
    if (shot(file))
        std::fprintf(stderr, "journey: the screen at the failure is in %s\n", file.c_str());
    std::fprintf(stderr, "journey: windows:\n%s%s\n", windowtitles().c_str(), app.output().c_str());
}

} // namespace journey

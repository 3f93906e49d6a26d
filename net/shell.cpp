#include "net/shell.h"

#include "net/socket.h"
#include "platform/events.h"
#include "core/session.h"

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

const char vt100cap[] =
    "d0|vt100|vt100-am|vt100am|dec vt100:do=^J:co#80:li#24:cl=\033[;H\033[2J:sf=\033D:le=^H:bs:am:"
    "cm=\033[%i%d;%dH:nd=\033[C:up=\033[A:ce=\033[K:cd=\033[J:so=\033[7m:se=\033[m:us=\033[4m:ue=\033[m:"
    "md=\033[1m:mr=\033[7m:mb=\033[5m:me=\033[m:rf=/usr/share/tabset/vt100:"
    "rs=\033>\033[?3l\033[?4l\033[?5l\033[?7h\033[?8h\033[;r\033[0m\033(B\033)B\033[2J:"
    "ks=\033[?1h\033=:ke=\033[?1l\033>:ku=\033OA:kd=\033OB:kr=\033OC:kl=\033OD:kb=^H:ho=\033[H:"
    "k1=\033OP:k2=\033OQ:k3=\033OR:k4=\033OS:pt:sr=\033M:vt#3:xn:sc=\0337:rc=\0338:cs=\033[%i%d;%dr:";

// The rows of the session's screen model; before there is one, the size the session starts with.
static int32_t defaultrows(SessionRecord* s)
{
    if (s && s->term.screen.screenrows)
        return s->term.screen.screenrows;
    return s && s->settings.screenrows ? s->settings.screenrows : 24;
}
ScreenRowsProc conn_screenrows = defaultrows;

static std::string userloginshell()
{
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
}
std::string (*pty_loginshell)() = userloginshell;

namespace {

uint8_t ptybuffer[kReadChunk + 1];

// Children let go of by a closed session and not yet ended (a shell that outlives
// its terminal).  They are collected when SIGCHLD is noted and, while any remain,
// by a timer, so none stays a zombie for long.
std::vector<pid_t> parked;
TimerRecord parkedtimer;
constexpr int32_t kParkedCheckTicks = 30;

// Collects a child that has ended, keeping its wait status; true when it is gone.
bool collect(pid_t pid, int32_t* status)
{
    int st = 0;
    pid_t r;
    do
        r = waitpid(pid, &st, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid && status)
        *status = st;
    return r == pid || (r < 0 && errno == ECHILD);
}

void parkedcheck(intptr_t)
{
    pty_cleanup(0);
}

void reap(SessionRecord* s)
{
    pid_t pid = s->net.childpid;
    s->net.childpid = -1;
    if (pid <= 0)
        return;
    if (collect(pid, &s->net.childstatus))
        return;
    kill(pid, SIGHUP);
    if (collect(pid, &s->net.childstatus))
        return;
    parked.push_back(pid);
    if (parkedtimer.serial == 0)
        tm_tset(kParkedCheckTicks, parkedcheck, 0, &parkedtimer);
}

// Closes every descriptor above `keep` (async-signal-safe: the child calls it between fork and exec).
void closeabove(int keep)
{
    if (syscall(SYS_close_range, unsigned(keep + 1), ~0u, 0u) == 0)
        return;
    long most = sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 1 << 20)
        most = 1 << 20;
    for (int fd = keep + 1; fd < most; fd++)
        close(fd);
}

void shelltermios(termios* t)
{
    std::memset(t, 0, sizeof *t);
    t->c_iflag = BRKINT | ICRNL | IXON | IXANY | IMAXBEL;
    t->c_oflag = OPOST | ONLCR;
    t->c_cflag = CS8 | CREAD | HUPCL;
    // Linux wipes a killed line from the screen (ECHOKE) only with ECHOK and
    // ECHOE on too; without ECHOK the kill shows as "^U".
    t->c_lflag = ECHOKE | ECHOK | ECHOE | ECHO | ECHOCTL | ISIG | ICANON | IEXTEN;
    cfsetispeed(t, B230400);
    cfsetospeed(t, B230400);
    t->c_cc[VEOF] = 4;
    t->c_cc[VERASE] = 127;
    t->c_cc[VWERASE] = 23;
    t->c_cc[VKILL] = 21;
    t->c_cc[VREPRINT] = 18;
    t->c_cc[VINTR] = 3;
    t->c_cc[VQUIT] = 28;
    t->c_cc[VSUSP] = 26;
    t->c_cc[VSTART] = 17;
    t->c_cc[VSTOP] = 19;
    t->c_cc[VLNEXT] = 22;
    t->c_cc[VDISCARD] = 15;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

} // namespace

void pty_cleanup(int)
{
    for (size_t i = 0; i < parked.size();) {
        if (collect(parked[i], nullptr)) {
            parked[i] = parked.back();
            parked.pop_back();
            continue;
        }
        i++;
    }
    // A shell that has ended while something else still holds its terminal.
    for (int i = 0; i < conncount; i++) {
        SessionRecord* s = conns[i];
        if (s->kind == kConnShell && s->net.childpid > 0 && collect(s->net.childpid, &s->net.childstatus))
            s->net.childpid = -1;
    }
    if (parked.empty())
        tm_clear(&parkedtimer);
    else
        tm_tset(kParkedCheckTicks, parkedcheck, 0, &parkedtimer);
}

const char* pty_terminfofolders = "/etc/terminfo:/lib/terminfo:/usr/share/terminfo:/usr/lib/terminfo";

// Each folder of a colon-separated list (an empty entry stands for none).
static void addfolders(std::vector<std::string>& to, const char* list)
{
    for (const char* p = list; p && *p;) {
        const char* end = std::strchr(p, ':');
        size_t n = end ? size_t(end - p) : std::strlen(p);
        if (n)
            to.emplace_back(p, n);
        p = end ? end + 1 : p + n;
    }
}

bool pty_terminfoknows(const char* name)
{
    if (!name || !*name || std::strchr(name, '/'))
        return false;
    std::vector<std::string> folders;
    if (const char* t = getenv("TERMINFO"); t && *t)
        folders.emplace_back(t);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        folders.push_back(std::string(pw->pw_dir) + "/.terminfo");
    addfolders(folders, getenv("TERMINFO_DIRS"));
    addfolders(folders, pty_terminfofolders);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(name[0])));
    for (const std::string& f : folders)
        for (const std::string& sub : {std::string(1, name[0]), std::string(hex)})
            if (access((f + "/" + sub + "/" + name).c_str(), R_OK) == 0)
                return true;
    return false;
}

std::vector<std::string> pty_childenvironment(const char* term)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++)
        if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "TERMCAP=", 8) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("TERM=") + term);
    if (std::strcmp(term, "vt100") == 0)
        env.push_back(std::string("TERMCAP=") + vt100cap);
    return env;
}

void pty_windowsize(SessionRecord* s, winsize* ws)
{
    std::memset(ws, 0, sizeof *ws);
    int32_t rows = conn_screenrows ? conn_screenrows(s) : 24;
    ws->ws_row = uint16_t(rows > 0 ? rows : 24);
    ws->ws_col = uint16_t(linelength ? linelength : 80);
}

int32_t typedinputshown(const SessionRecord* s)
{
    if (!s)
        return 0;
    if (s->kind == kConnShell) {
        termios t;
        if (s->net.socket < 0 || tcgetattr(s->net.socket, &t) != 0)
            return 0;
        return (t.c_lflag & ECHO) ? 1 : 0;
    }
    return s->settings.echomode == 1 ? 1 : 0;
}

namespace {

// The shell's environment: ours, with the account's home, shell and names.
std::vector<std::string> loginenvironment(const char* term, const std::string& shell)
{
    const passwd* pw = getpwuid(getuid());
    std::vector<std::string> env = pty_childenvironment(term);
    if (pw) {
        std::string keep[] = {std::string("HOME=") + pw->pw_dir, std::string("SHELL=") + shell,
                              std::string("USER=") + pw->pw_name, std::string("LOGNAME=") + pw->pw_name};
        for (auto& k : keep) {
            std::string key = k.substr(0, k.find('=') + 1);
            for (auto it = env.begin(); it != env.end();)
                it = it->compare(0, key.size(), key) == 0 ? env.erase(it) : it + 1;
            env.push_back(k);
        }
    }
    return env;
}

// In the forked child: the shell in place of the program, or the exec's
// error written to the report pipe and exit status 127.
[[noreturn]] void execshell(int report, const char* path, char** argv, char** envp)
{
    // The shell starts with every signal at its default and none blocked,
    // whatever the program ignores or blocks (or inherited from its own start).
    for (int sig = 1; sig < NSIG; sig++)
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of the program's reaches the shell but the terminal: the report pipe
    // moves to 3 (still closed on exec) and every descriptor above it is closed.
    bool canreport = report == 3 || dup3(report, 3, O_CLOEXEC) == 3;
    closeabove(canreport ? 3 : 2);
    execve(path, argv, envp);
    int err = errno;
    if (canreport) {
        ssize_t n = write(3, &err, sizeof err);
        (void)n;
    }
    _exit(127);
}

} // namespace

int32_t pty_open(const char* term)
{
    SessionRecord* s = emdp;
    if (s->net.transportup)
        return 0;
    s->net.endreason[0] = 0;
    if (mactcp_init() != 0)
        return -1;
    if (ring_make(&s->net.ring) != 0) {
        tcpmemoryreclaim(s);
        return -1;
    }
    if (s->net.socket < 0) {
        // The pty does the line editing and the echo: each key goes as typed.
        s->settings.sendmode = 1;
        s->settings.echomode = 2;
    }
    s->net.shownreceive = s->net.shownsend = 0;
    s->notify->status(s, nullptr, kStatusNewCount);
    s->net.receivecount = s->net.sendcount = 0;

    signal(SIGTSTP, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    installchildsignal(); // the loop collects ended children (pty_cleanup)

    // Everything the child needs is made before fork: it only resets signals and execs.
    std::string shell = pty_loginshell();
    if (shell.empty())
        shell = "/bin/sh";
    std::string base = shell.substr(shell.rfind('/') + 1);
    std::string argv0 = "-" + base;
    std::vector<std::string> env = loginenvironment(term, shell);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {argv0.data(), nullptr};
    const char* path = shell.c_str();

    termios t;
    shelltermios(&t);
    winsize ws;
    pty_windowsize(s, &ws);
    // The child reports a failed exec through this pipe; a successful one closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &t, &ws);
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0)
        execshell(report[1], path, argv, envp.data());
    close(report[1]);
    int err = 0;
    ssize_t got;
    do
        got = read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == ssize_t(sizeof err)) {
        // The exec failed: the child has ended with 127; keep its status and say why.
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        s->net.childstatus = st;
        s->net.childpid = -1;
        if (master >= 0)
            close(master);
        std::snprintf(s->net.endreason, sizeof s->net.endreason, "%s: %s", path, std::strerror(err));
        return -1;
    }
    if (master < 0) {
        kill(pid, SIGHUP);
        waitpid(pid, &s->net.childstatus, 0);
        return -1;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    int one = 1;
    ioctl(master, TIOCPKT, &one);
    ioctl(master, FIONBIO, &one);
    s->net.socket = master;
    s->net.childpid = pid;
    s->net.openpending = 1;
    s->net.transportup = 1;
    return 0;
}

int32_t pty_put(uint8_t byte)
{
    SessionRecord* s = emdp;
    if (!s || !s->net.transportup)
        return -1;
    return ring_put(&s->net.ring, byte);
}

int32_t pty_ex()
{
    SessionRecord* s = emdp;
    if (!s || !s->net.transportup)
        return -1;
    SendRing* r = &s->net.ring;
    if (r->send_unsent == 0) {
        s->net.flushpending = 0;
        return 0;
    }
    s->net.flushpending = 1;
    ssize_t n = write(s->net.socket, r->send_get, ring_runlength(r));
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return -1;
        setclosereason(s, errno);
        pty_close(s);
        return 0;
    }
    ring_consume(r, uint32_t(n));
    s->net.sendcount++;
    if (r->send_unsent == 0)
        s->net.flushpending = 0;
    return 0;
}

int64_t pty_sendrun(const uint8_t* data, size_t length)
{
    SessionRecord* s = emdp;
    if (!s || !s->net.transportup || s->net.socket < 0)
        return -1;
    if (s->net.ring.send_unsent > 0)
        return 0;
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(s->net.socket, data + done, length - done);
        if (n > 0) {
            done += size_t(n);
            s->net.sendcount++;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            setclosereason(s, errno);
            pty_close(s);
            return -1;
        }
        break; // the pty is full for now
    }
    return int64_t(done);
}

int32_t pty_upcall()
{
    SessionRecord* s = emdp;
    if (!s || s->net.socket < 0)
        return -1;
    s->net.datapending = 0;
    uint32_t before = s->net.receivecount;
    uint32_t bytesbefore = s->net.receivedbytes;
    int32_t result = 0;
    for (int pass = 0; pass < 100; pass++) {
        if (pass > 0 && slicespent()) {
            s->net.datapending = 1; // the rest waits for the next pass
            break;
        }
        // A pty gives at most a page a read: a flood is gathered over several
        // reads and handed on in one piece.  Each read's packet byte lands on
        // the last byte gathered, which is put back after it.
        enum { kMore, kDrained, kControl, kClosed } stop = kMore;
        int err = 0;
        size_t end = 1; // the data gathered: ptybuffer[1, end)
        while (end + kSliceChunk <= sizeof ptybuffer) {
            uint8_t* at = ptybuffer + end - 1;
            const uint8_t kept = *at;
            ssize_t n = read(s->net.socket, at, kSliceChunk + 1);
            const uint8_t packet = *at;
            *at = kept;
            if (n > 1 && packet == 0) {
                end += size_t(n - 1);
                s->net.receivecount++;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) { // a control packet, or an empty data packet
                if (packet & TIOCPKT_FLUSHREAD)
                    s->net.peerflushes++;
                stop = kControl;
            } else if (n < 0 && errno == EAGAIN)
                stop = kDrained;
            else {
                stop = kClosed;
                err = n < 0 ? errno : 0;
            }
            break;
        }
        if (end > 1) {
            if (s->transport.receive)
                s->transport.receive(s, ptybuffer + 1, int32_t(end - 1));
            s->net.receivedbytes += uint32_t(end - 1);
        }
        if (stop == kMore)
            continue;
        if (stop == kDrained)
            result = -1;
        if (stop != kClosed)
            break;
        // End of file, or EIO: the shell and everything on its terminal have gone.
        if (err != 0 && err != EIO)
            setclosereason(s, err);
        pty_close(s);
        s->net.datapending = 0;
        result = -1;
        break;
    }
    if (s->net.receivecount != before)
        s->notify->received(s, int32_t(s->net.receivedbytes - bytesbefore));
    return result;
}

int32_t pty_close(SessionRecord* s)
{
    if (!s || !s->net.transportup || s->net.socket < 0)
        return -1;
    int rc = close(s->net.socket);
    int err = errno;
    s->net.socket = -1;
    s->net.transportup = 0;
    s->net.flushpending = 0;
    // A shell that ends before its start completed still needs its wrap-up.
    if (!s->connected && !s->net.openpending)
        s->net.closereason = 0;
    else if (s->net.closereason == 0)
        s->net.closereason = rc < 0 ? err : kReasonOrderly;
    s->net.openpending = 0;
    reap(s);
    return 0;
}

int32_t pty_wrapup(SessionRecord* s)
{
    getcontext(s);
    return pty_wrapup();
}

int32_t pty_wrapup()
{
    SessionRecord* s = emdp;
    pty_close(s); // nothing when it is closed already
    return transport_wrapup();
}

void pty_size()
{
    SessionRecord* s = emdp;
    if (!s || s->kind != kConnShell || s->net.socket < 0)
        return;
    winsize ws;
    pty_windowsize(s, &ws);
    ioctl(s->net.socket, TIOCSWINSZ, &ws);
}

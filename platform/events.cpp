// The event queue, ticks and the blocking wait on Qt's event loop.
//
// One thread: Qt callbacks (window input, socket readiness, the signal pipe,
// the sleep timer) only queue records or set flags; program code runs only
// after waitnextevent returns.
#include "platform/events.h"

#include <QApplication>
#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace {

struct WatchedFd {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

std::deque<EventRecord> eventqueue;
std::map<int, WatchedFd> watched;

// Descriptors watched for a failure alone share one epoll set, which alone is
// watched for readability: poll's readable would report their data, epoll with
// no events asked reports only an error or hang-up, once (one-shot), so a
// failure left unhandled does not wake every wait.
int failureset = -1;
std::set<int> failurewatched;
std::unique_ptr<QSocketNotifier> failurenotifier;
bool failurefired = false; // the set reported since the last wait: its members are asked whether they are closed

QCoreApplication* app = nullptr;
QTimer* sleeptimer = nullptr;
bool woken = false;  // something happened that ends the current wait
int fdwakeholds = 0; // modal loops running: descriptors do not wake the wait
bool waiting = false;
uint16_t waitmask = 0;

uint16_t inputmodifiers = 0;
Point inputmouse = {0, 0};
bool inputbutton = false;
UpdateEventSource updatesource = nullptr;
void (*presentproc)() = nullptr;

volatile sig_atomic_t quitflag = 0;
volatile sig_atomic_t childflag = 0;
int sigpipe[2] = {-1, -1};
QSocketNotifier* signotifier = nullptr;

void wakefromsignal(char b)
{
    if (sigpipe[1] >= 0) {
        ssize_t n = write(sigpipe[1], &b, 1); // full pipe: a wake is already pending
        (void)n;
    }
}

void onquitsignal(int)
{
    int saved = errno;
    quitflag = 1;
    wakefromsignal('q');
    errno = saved;
}

void onchildsignal(int)
{
    int saved = errno;
    childflag = 1;
    wakefromsignal('c');
    errno = saved;
}

void drainsignalpipe()
{
    char buf[64];
    while (read(sigpipe[0], buf, sizeof buf) > 0) {
    }
    // A signal that came as it was read set its flag first: its byte goes back.
    if (quitflag || childflag)
        wakefromsignal('r');
}

// A note that the program has not taken yet keeps the pipe full and its
// notifier off until the next wait, which the pipe then ends again: a loop
// other than the wait (a dialog of Qt's) may have been the one woken.
void onsignalpipe()
{
    woken = true;
    if (quitflag || childflag)
        signotifier->setEnabled(false);
    else
        drainsignalpipe();
}

void makesignalnotifier()
{
    if (!app || signotifier || sigpipe[0] < 0)
        return;
    signotifier = new QSocketNotifier(sigpipe[0], QSocketNotifier::Read, app);
    QObject::connect(signotifier, &QSocketNotifier::activated, [] { onsignalpipe(); });
}

void enablenotifiers(WatchedFd& w, bool on)
{
    if (w.read)
        w.read->setEnabled(on);
    if (w.write)
        w.write->setEnabled(on);
}

void makenotifiers(int fd, WatchedFd& w, bool wantwrite)
{
    // A notifier that fired stays off until the next wait: the program reads
    // the data later, and a level-triggered notifier would spin meanwhile.
    w.read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QSocketNotifier* r = w.read.get();
    QObject::connect(r, &QSocketNotifier::activated, [r] {
        r->setEnabled(false);
        woken = true;
    });
    if (wantwrite) {
        w.write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QSocketNotifier* wr = w.write.get();
        QObject::connect(wr, &QSocketNotifier::activated, [wr] {
            wr->setEnabled(false);
            woken = true;
        });
    }
    if (fdwakeholds > 0)
        enablenotifiers(w, false);
}

void dropfailurewatch(int fd)
{
    if (failurewatched.erase(fd))
        epoll_ctl(failureset, EPOLL_CTL_DEL, fd, nullptr); // a closed one left the set by itself
}

// Takes what the failure set reports (its members disarm themselves) and ends the wait.
void drainfailures()
{
    epoll_event evs[16];
    int n;
    do
        n = epoll_wait(failureset, evs, 16, 0);
    while (n == 16 || (n < 0 && errno == EINTR));
    failurefired = true;
    woken = true;
}

bool makefailureset()
{
    if (failureset >= 0)
        return true;
    failureset = epoll_create1(EPOLL_CLOEXEC);
    if (failureset < 0)
        return false;
    failurenotifier = std::make_unique<QSocketNotifier>(failureset, QSocketNotifier::Read);
    QObject::connect(failurenotifier.get(), &QSocketNotifier::activated, [] { drainfailures(); });
    failurenotifier->setEnabled(fdwakeholds == 0);
    return true;
}

bool notifieroff(const WatchedFd& w)
{
    return (w.read && !w.read->isEnabled()) || (w.write && !w.write->isEnabled());
}

// Turns back on only the notifiers that are off (they fired, a hold ended, or
// Qt dropped one whose descriptor was closed): an idle wait touches nothing.
void rearmnotifiers()
{
    if (fdwakeholds > 0)
        return; // holdfdwakes turned them all off, and new ones start off meanwhile
    // A descriptor closed without unwatchfd would wake every wait: drop it.
    // Only one that is off can be such a one (a closed descriptor reads as
    // ready at once), so only those are asked, in one poll (POLLNVAL).
    static std::vector<pollfd> fds; // kept: an idle pass allocates nothing
    fds.clear();
    for (const auto& [fd, w] : watched)
        if (notifieroff(w))
            fds.push_back(pollfd{fd, 0, 0});
    if (failurefired)
        for (int fd : failurewatched)
            fds.push_back(pollfd{fd, 0, 0});
    failurefired = false;
    if (!fds.empty()) {
        int rc;
        do
            rc = poll(fds.data(), nfds_t(fds.size()), 0);
        while (rc < 0 && errno == EINTR);
        for (const pollfd& p : fds) {
            if (rc > 0 && (p.revents & POLLNVAL)) {
                watched.erase(p.fd);
                failurewatched.erase(p.fd);
            } else if (auto it = watched.find(p.fd); it != watched.end()) {
                enablenotifiers(it->second, true);
            }
        }
    }
    if (failurenotifier && !failurenotifier->isEnabled())
        failurenotifier->setEnabled(true);
    if (signotifier && !signotifier->isEnabled()) {
        if (!quitflag && !childflag)
            drainsignalpipe(); // the notes were taken: only new signals wake the wait
        signotifier->setEnabled(true);
    }
}

void ensureapp()
{
    if (!app)
        platforminit(nullptr, nullptr);
}

void presentandpost()
{
    if (presentproc)
        presentproc();
    QCoreApplication::sendPostedEvents();
}

void pumpall()
{
    presentandpost();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool matches(const EventRecord& e, uint16_t mask)
{
    return (eventmaskbit(e.what) & mask) != 0;
}

// The first queued event in the mask, then an update event; taken when `remove`.
bool findevent(uint16_t mask, EventRecord* ev, bool remove)
{
    for (auto it = eventqueue.begin(); it != eventqueue.end(); ++it) {
        if (matches(*it, mask)) {
            if (ev)
                *ev = *it;
            if (remove)
                eventqueue.erase(it);
            return true;
        }
    }
    if ((mask & eventmaskbit(updateEvt)) && updatesource) {
        EventRecord u;
        if (updatesource(&u, remove)) {
            u.what = updateEvt;
            u.when = tickcount();
            u.where = inputmouse;
            u.modifiers = currentmodifiers();
            if (ev)
                *ev = u;
            return true;
        }
    }
    return false;
}

void makenullevent(EventRecord* ev)
{
    if (!ev)
        return;
    *ev = EventRecord{};
    ev->what = nullEvent;
    ev->when = tickcount();
    ev->where = inputmouse;
    ev->modifiers = currentmodifiers();
}

} // namespace

void platforminit(int* argc, char** argv)
{
    if (app)
        return;
    if (QCoreApplication::instance()) {
        app = QCoreApplication::instance();
    } else {
        // QApplication keeps references to argc/argv for its whole life.
        static int defaultargc = 1;
        static char defaultname[] = "quorvel";
        static char* defaultargv[] = {defaultname, nullptr};
        if (!argc || !argv) {
            argc = &defaultargc;
            argv = defaultargv;
        }
        // Through X shared memory every paint first waits for the server to
        // finish the last one (a round trip); plain image requests never wait.
        setenv("QT_XCB_NO_MITSHM", "1", 0);
        app = new QApplication(*argc, argv);
    }
    if (qobject_cast<QGuiApplication*>(app))
        QGuiApplication::setQuitOnLastWindowClosed(false);
    sleeptimer = new QTimer(app);
    sleeptimer->setSingleShot(true);
    sleeptimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(sleeptimer, &QTimer::timeout, [] { woken = true; });
    installquitsignals();
}

uint64_t ticksfromtime(int64_t seconds, int64_t nanoseconds)
{
    return uint64_t(seconds) * 60u + uint64_t(nanoseconds) * 60u / 1000000000u;
}

uint64_t tickcount64()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ticksfromtime(ts.tv_sec, ts.tv_nsec);
}

uint32_t tickcount()
{
    return uint32_t(tickcount64());
}

uint32_t macsecondsfromunix(int64_t unixseconds, int32_t gmtoffset)
{
    constexpr int64_t macepochoffset = 2082844800; // 1904-01-01 to 1970-01-01
    return uint32_t(unixseconds + gmtoffset + macepochoffset);
}

uint32_t getdatetime()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return macsecondsfromunix(now, int32_t(local.tm_gmtoff));
}

void postevent(const EventRecord& ev)
{
    // A program that stops reading (or a flood of input) must not grow the queue without end.
    constexpr size_t maxqueued = 4096;
    if (eventqueue.size() >= maxqueued)
        eventqueue.pop_front();
    eventqueue.push_back(ev);
    if (eventqueue.back().when == 0)
        eventqueue.back().when = tickcount();
    if (waiting && matches(ev, waitmask))
        woken = true;
}

bool removeevent(bool (*wanted)(const EventRecord& ev, void* arg), void* arg)
{
    for (auto it = eventqueue.begin(); it != eventqueue.end(); ++it) {
        if (wanted(*it, arg)) {
            eventqueue.erase(it);
            return true;
        }
    }
    return false;
}

void flushevents(uint16_t mask)
{
    std::erase_if(eventqueue, [mask](const EventRecord& e) { return matches(e, mask); });
}

static bool pollevent(uint16_t mask, EventRecord* ev, bool remove)
{
    ensureapp();
    pumpall();
    if (findevent(mask, ev, remove))
        return true;
    makenullevent(ev);
    return false;
}

bool getnextevent(uint16_t mask, EventRecord* ev)
{
    return pollevent(mask, ev, true);
}

bool eventavail(uint16_t mask, EventRecord* ev)
{
    return pollevent(mask, ev, false);
}

bool waitnextevent(uint16_t mask, EventRecord* ev, uint32_t sleep)
{
    ensureapp();
    rearmnotifiers();
    woken = false;
    // A wait that sleeps reads the window system and the descriptors in its
    // sleep, which ends as soon as they have anything: no pass before it.
    const bool sleeps = sleep > 0 && !quitflag;
    if (sleeps)
        presentandpost();
    else
        pumpall();
    if (findevent(mask, ev, true))
        return true;
    if (sleeps && !woken) {
        waiting = true;
        waitmask = mask;
        uint64_t ms = uint64_t(sleep) * 1000u / 60u;
        sleeptimer->start(int(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
        // The display connection's source runs only after a wake of the
        // dispatcher: without one, what the program asked of the window
        // system (a raise) and what the display's reader queued would wait
        // for the next event, which an idle sleep may not see for a minute.
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        if (d)
            d->wakeUp();
        while (!woken && !quitflag) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // The same holds for what ran in the sleep without posting (a
            // timer's raise): a round that does not sleep sends it now.
            if (d && !woken && !quitflag) {
                d->wakeUp();
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
        }
        sleeptimer->stop();
        waiting = false;
        if (findevent(mask, ev, true))
            return true;
    }
    makenullevent(ev);
    return false;
}

void wakewait()
{
    woken = true;
    if (waiting) {
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
            d->wakeUp();
    }
}

void watchfd(int fd, bool wantwrite)
{
    if (fd < 0)
        return;
    ensureapp();
    dropfailurewatch(fd);
    WatchedFd& w = watched[fd];
    bool haswrite = w.write != nullptr;
    if (w.read && haswrite == wantwrite)
        return;
    w.read.reset();
    w.write.reset();
    makenotifiers(fd, w, wantwrite);
}

void watchfdfailure(int fd)
{
    if (fd < 0)
        return;
    ensureapp();
    watched.erase(fd);
    if (!makefailureset())
        return;
    // EEXIST: watched already, and if it has woken the wait it stays quiet.
    // A descriptor closed and its number reused was left out of the set, so it is added anew.
    epoll_event e = {};
    e.events = EPOLLERR | EPOLLHUP | EPOLLONESHOT;
    e.data.fd = fd;
    if (epoll_ctl(failureset, EPOLL_CTL_ADD, fd, &e) == 0 || errno == EEXIST)
        failurewatched.insert(fd);
}

void unwatchfd(int fd)
{
    watched.erase(fd);
    dropfailurewatch(fd);
}

void holdfdwakes()
{
    if (fdwakeholds++ == 0) {
        for (auto& [fd, w] : watched)
            enablenotifiers(w, false);
        if (failurenotifier)
            failurenotifier->setEnabled(false);
    }
}

void releasefdwakes()
{
    if (fdwakeholds > 0)
        fdwakeholds--; // the next wait rearms them
}

bool quitrequested()
{
    return quitflag != 0;
}

void clearquitrequest()
{
    quitflag = 0;
}

// The self-pipe through which signal handlers wake the wait; false when it cannot be made.
static bool makesignalpipe()
{
    if (sigpipe[0] < 0 && pipe2(sigpipe, O_NONBLOCK | O_CLOEXEC) != 0)
        sigpipe[0] = sigpipe[1] = -1;
    makesignalnotifier();
    return sigpipe[0] >= 0;
}

void installquitsignals()
{
    static bool installed = false;
    if (!installed && makesignalpipe()) {
        installed = true;
        struct sigaction sa = {};
        sa.sa_handler = onquitsignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    makesignalnotifier();
}

bool childexited()
{
    if (!childflag)
        return false;
    childflag = 0;
    return true;
}

void installchildsignal()
{
    makesignalpipe(); // without it the flag alone still reaches the next pass
    struct sigaction sa = {};
    sa.sa_handler = onchildsignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
}

bool cmdperiodwaiting()
{
    ensureapp();
    pumpinput();
    return removeevent(
        [](const EventRecord& e, void*) {
            return (e.what == keyDown || e.what == autoKey) && (e.modifiers & cmdKey) &&
                (e.message & charCodeMask) == '.';
        },
        nullptr);
}

static uint32_t releases[8];
static size_t releasecount;

void noterelease(uint32_t tick)
{
    releases[releasecount++ % 8] = tick;
}

uint32_t releasebefore(uint32_t tick)
{
    uint32_t found = 0;
    for (size_t i = 0; i < std::min<size_t>(releasecount, 8); i++)
        if (releases[i] <= tick && releases[i] > found)
            found = releases[i];
    return found;
}

void setinputstate(uint16_t modifiers, Point mouse, bool buttondown)
{
    inputmodifiers = modifiers & uint16_t(~btnState);
    inputmouse = mouse;
    inputbutton = buttondown;
}

void setinputmodifiers(uint16_t modifiers)
{
    inputmodifiers = modifiers & uint16_t(~btnState);
}

uint16_t currentmodifiers()
{
    return uint16_t(inputmodifiers | (inputbutton ? 0 : btnState));
}

Point currentmouse()
{
    return inputmouse;
}

void setpresentproc(void (*present)())
{
    presentproc = present;
}

void setupdateeventsource(UpdateEventSource source)
{
    updatesource = source;
}

namespace {

std::deque<MouseStep> mousescript;
uint64_t mousescripttick;

// A scripted mouse takes one step a tick, in place of the window system's.
void mousescriptstep()
{
    if (mousescript.empty() || tickcount64() == mousescripttick)
        return;
    mousescripttick = tickcount64();
    const MouseStep m = mousescript.front();
    mousescript.pop_front();
    inputmodifiers = m.modifiers & uint16_t(~btnState);
    inputmouse = m.where;
    inputbutton = m.down;
}

} // namespace

void setmousescript(const MouseStep* steps, size_t count)
{
    mousescript.assign(steps, steps + count);
    mousescripttick = 0;
    mousescriptstep();
}

bool mousescriptrunning()
{
    return !mousescript.empty();
}

void pumpinput()
{
    mousescriptstep();
    if (!app)
        return;
    if (presentproc)
        presentproc();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

void waitticks(uint32_t ticks)
{
    const uint64_t end = tickcount64() + ticks;
    while (tickcount64() < end) {
        pumpinput();
        usleep(2000);
    }
}

void waitnexttickinput()
{
    const uint64_t t = tickcount64();
    while (tickcount64() == t) {
        pumpinput();
        usleep(2000);
    }
}

bool waitmousemoved(Point start)
{
    while (stilldown()) {
        Point p = currentmouse();
        if (std::abs(p.h - start.h) > 2 || std::abs(p.v - start.v) > 2)
            return true;
        waitnexttickinput();
    }
    return false;
}

bool button()
{
    pumpinput();
    return inputbutton;
}

static bool mouseupqueued(bool take)
{
    for (auto it = eventqueue.begin(); it != eventqueue.end(); ++it) {
        if (it->what == mouseUp) {
            if (take)
                eventqueue.erase(it);
            return true;
        }
    }
    return false;
}

bool stilldown()
{
    pumpinput();
    return inputbutton && !mouseupqueued(false);
}

bool waitmouseup()
{
    pumpinput();
    if (mouseupqueued(true))
        return false;
    return inputbutton;
}

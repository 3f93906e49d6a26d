// The event suite end to end: a headless Quorvel runs as a child (this test
// binary started again as the program, its questions answered), and the
// command-line client `quorvel --send` drives it.
#include "app/appleevents.h"
#include "config/passwords.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "dialogs/answerhook.h"
#include "platform/appleevents.h"
#include "platform/dialogs.h"
#include "platform/windows.h"
#include "support/peers.h"
#include "support/testprogram.h"
#include "support/ticks.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Qt>

#include <chrono>
#include <fstream>
#include <sstream>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// ---- the program under test ----

// Every question is answered as the user who asked for the event would.
int32_t programanswers(const char* dialog, const char*, char*, size_t)
{
    std::string d = dialog;
    if (d == "queryok")
        return 1;
    if (d == "querycloseconn" || d == "queryconfchange" || d == "queryeditchange")
        return 0;
    return 1;
}

std::string filetext(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// With QUORVEL_TEST_DIALOGS set the questions come up as dialogs; each one's
// texts are written to the file QUORVEL_TEST_ASKED names.  The question
// about a URL's host gets Return ("confirm") or Escape ("decline"); any other
// dialog its default item.
bool answerdialogs(WindowPtr d, int16_t* item, void*)
{
    // By the window's number: a new dialog may take a closed one's address.
    static uint64_t current = 0;
    if (windowserial(d) == current)
        return false;
    current = windowserial(d);
    std::string texts;
    for (int16_t i = 1; i <= countditems(d); i++) {
        Str255 t;
        getdialogitemtext(d, i, t);
        texts += "[" + std::string(reinterpret_cast<char*>(t + 1), t[0]) + "]";
    }
    if (const char* path = getenv("QUORVEL_TEST_ASKED"))
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", texts.c_str());
            std::fclose(f);
        }
    if (texts.find("session to 127.0.0.1") == std::string::npos) {
        *item = getdialogdefaultitem(d);
        return true;
    }
    bool confirm = std::string(getenv("QUORVEL_TEST_DIALOGS")) == "confirm";
    feedkeypress(d, confirm ? Qt::Key_Return : Qt::Key_Escape, 0, confirm ? "\r" : "\x1b", false);
    return false;
}

int runasprogram(int argc, char** argv)
{
    if (getenv("QUORVEL_TEST_DIALOGS")) {
        setmodaldialogscript(answerdialogs, nullptr);
        quorvel_main(argc, argv);
    }
    dialoganswerhook = programanswers;
    if (getenv("QUORVEL_TEST_LOCKED"))
        quorlocked = 1;
    quorvel_main(argc, argv);
}

const bool registered = (testprogram = runasprogram, true);

std::string selfpath()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string clientpath()
{
    return getenv("QUORVEL_BINARY") ? getenv("QUORVEL_BINARY") : QUORVEL_BINARY;
}

// The command line of another user (nobody) through setpriv.
std::vector<std::string> asnobody(std::vector<std::string> args)
{
    std::vector<std::string> out = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out, int err)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    for (const std::string& e : env)
        putenv(const_cast<char*>(e.c_str()));
    if (in >= 0)
        dup2(in, 0);
    if (out >= 0)
        dup2(out, 1);
    if (err >= 0)
        dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

struct Ran {
    int status = -1; // the exit status, -1 when it did not end in time
    std::string out, err;
    double seconds = 0;
};

// Runs a program to its end (60 s at most), with `input` on its standard input.
Ran run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input = "")
{
    int inp[2], outp[2], errp[2];
    // Close-on-exec: the program must not hold the far end of its own input open.
    EXPECT_EQ(pipe2(inp, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(outp, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(errp, O_CLOEXEC), 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = spawn(args, env, inp[0], outp[1], errp[1]);
    close(inp[0]);
    close(outp[1]);
    close(errp[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        EXPECT_EQ(write(inp[1], input.data(), input.size()), ssize_t(input.size()));
    }
    close(inp[1]);
    Ran r;
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open = 2;
    auto end = t0 + std::chrono::seconds(60);
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        poll(fds, 2, 200);
        for (pollfd& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                close(f.fd);
                f.fd = -1;
                open--;
            } else {
                (f.fd == outp[0] ? r.out : r.err).append(buf, size_t(n));
            }
        }
    }
    int status = 0;
    bool ended = waituntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000, 5);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    } else if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

// A TCP listener on 127.0.0.1 that takes connections and never answers or closes;
// it can read what the first one sent.
struct SilentPeer {
    int fd = -1;
    int port = 0;
    SilentPeer()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        listen(fd, 8);
    }
    ~SilentPeer()
    {
        if (conn >= 0)
            close(conn);
        close(fd);
    }
    int conn = -1;
    // Takes the first connection and greets it, as a host does before it reads.
    bool greet()
    {
        waituntil([&] { return (conn = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0; }, 30000, 10);
        return conn >= 0 && send(conn, "login: ", 7, MSG_NOSIGNAL) == 7;
    }
    // The bytes the connection sent, read until `until` is among them (30 s at most).
    std::string received(const std::string& until)
    {
        std::string got;
        waituntil(
            [&] {
                char buf[4096];
                ssize_t n;
                while (conn >= 0 && (n = recv(conn, buf, sizeof buf, 0)) > 0)
                    got.append(buf, size_t(n));
                return got.find(until) != std::string::npos;
            },
            30000, 10);
        return got;
    }
    std::string url(const char* scheme = "telnet") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }
    std::string name() const { return "127.0.0.1/" + std::to_string(port); }
};

class Program : public ::testing::Test {
protected:
    testpeers::TempDir home;
    std::string runtime;
    std::vector<std::string> env;
    pid_t child = -1;
    int childstatus = 0;
    bool collected = false;

    void SetUp() override
    {
        runtime = home.path + "/run";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        env = {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/config",
               "XDG_DOCUMENTS_DIR=" + home.path + "/Documents", "XDG_RUNTIME_DIR=" + runtime,
               "QT_QPA_PLATFORM=offscreen"};
        mkdir((home.path + "/Documents").c_str(), 0755);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1); // the client side of this test
    }
    void TearDown() override
    {
        if (child > 0 && !ended()) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    // Starts the program (as another user when `user` is not 0) and waits until it answers.
    void start(const std::vector<std::string>& args = {}, std::vector<std::string> extra = {}, uid_t user = 0)
    {
        std::vector<std::string> argv = {selfpath()};
        argv.insert(argv.end(), args.begin(), args.end());
        if (user)
            argv = asnobody(argv);
        extra.insert(extra.begin(), env.begin(), env.end());
        extra.push_back("QUORVEL_TEST_PROGRAM=1");
        child = spawn(argv, extra, -1, -1, -1);
        ASSERT_GT(child, 0);
        bool up = waituntil(
            [&] {
                if (ended())
                    return true;
                struct stat st;
                return stat((runtime + "/quorvel/events").c_str(), &st) == 0;
            },
            60000, 20);
        ASSERT_TRUE(up && !ended()) << "the program did not start";
    }
    bool ended()
    {
        if (!collected && child > 0 && waitpid(child, &childstatus, WNOHANG) == child)
            collected = true;
        return collected;
    }
    Ran send(std::vector<std::string> args, const std::string& input = "")
    {
        args.insert(args.begin(), {clientpath(), "--send"});
        return run(args, env, input);
    }
    // Sends until the reply's output matches (a connection comes up in its own time).
    bool sendsuntil(const std::vector<std::string>& args, const std::regex& want, Ran* last)
    {
        return waituntil(
            [&] {
                *last = send(args);
                return std::regex_match(last->out, want);
            },
            30000, 100);
    }
};

TEST_F(Program, EveryEventOfTheSuiteThroughTheClient)
{
    SilentPeer peer;
    start();
    std::string file = home.path + "/Documents/some document";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f) << file;
    std::fclose(f);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;   // the whole output, or null for any
        const char* error; // a part of the error output, or null for none
    } cases[] = {
        {{"oapp"}, 0, "", nullptr},
        {{"GURL", peer.url()}, 0, "", nullptr},
        {{"TgWd", peer.name()}, 0, "", nullptr},
        {{"send", "abc"}, 0, "", nullptr},
        {{"send"}, 0, "", nullptr},
        {{"exec", "typed\\013"}, 0, "", nullptr},
        {{"exec", "an action cut off!"}, 1, "", "error -2: The action text could not be read"},
        {{"pdoc", file}, 0, "", nullptr},
        {{"odoc", file}, 0, "", nullptr},
        {{"copy", "clipped"}, 0, "clipped\n", nullptr},
        {{"past"}, 0, "", nullptr},
        {{"past", "pasted"}, 0, "", nullptr},
        {{"cut"}, 0, "", nullptr}, // a terminal's Cut copies: with nothing selected, nothing
        {{"TgWd", "no such window"}, 1, "", "error 102: No window has that title"},
        {{"FURL", "mailto:someone@example.org"}, 0, "", nullptr},
        {{"GURL", "telnet://127.0.0.1:99999"}, 1, "", "error -10000"},
        {{"slep"}, 0, "", nullptr},
        {{"TgWd", "frontwindow"}, 0, "", nullptr},
        {{"nope"}, 2, "", "no event \"nope\""},
    };
    for (const Case& c : cases) {
        Ran r = send(c.args);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        if (c.out) {
            EXPECT_EQ(r.out, c.out) << what;
        }
        if (c.error) {
            EXPECT_NE(r.err.find(c.error), std::string::npos) << what << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << what;
        }
        // The status of the session the script chose, once its connection is up.
        if (c.args[0] == "TgWd" && c.args.size() > 1 && c.args[1] == peer.name()) {
            Ran s;
            std::regex want("\"" + std::regex_replace(peer.name(), std::regex("\\."), "\\.") +
                            "\"\tTelnet\t0\t0\t[^\t]*\tConnected\t(NewData|NoData)\t\tWaiting\n");
            EXPECT_TRUE(sendsuntil({"stat"}, want, &s)) << s.out << s.err;
            EXPECT_TRUE(peer.greet());
            std::regex newdata(".*\tNewData\t.*\n");
            EXPECT_TRUE(sendsuntil({"stat"}, newdata, &s)) << s.out;
            Ran again = send({"stat"});
            EXPECT_NE(again.out.find("\tNoData\t"), std::string::npos) << "new data is told once: " << again.out;
        }
    }
    // What "send" and "exec" queued reached the host.
    std::string got = peer.received("typed");
    EXPECT_NE(got.find("abc"), std::string::npos) << got;
    EXPECT_NE(got.find("typed"), std::string::npos) << got;
    Ran q = send({"quit"});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_TRUE(waituntil([&] { return ended(); }, 30000, 10)) << "the quit did not end the program";
    EXPECT_TRUE(WIFEXITED(childstatus) && WEXITSTATUS(childstatus) == 0);
    struct stat st;
    EXPECT_NE(stat((runtime + "/quorvel/events").c_str(), &st), 0) << "the socket goes with the program";
}

// A URL from the desktop opens a session once the user confirms its host and
// port in the question; declined, it opens nothing and the sender hears so.
TEST_F(Program, AUrlOpensASessionOnlyAfterTheUserConfirms)
{
    for (const char* answer : {"decline", "confirm"}) {
        SCOPED_TRACE(answer);
        SilentPeer peer;
        std::string asked = home.path + "/asked-" + answer;
        start({}, {std::string("QUORVEL_TEST_DIALOGS=") + answer, "QUORVEL_TEST_ASKED=" + asked});
        Ran r = send({"GURL", peer.url()});
        std::string questions = filetext(asked);
        EXPECT_NE(questions.find("[Open a telnet session to 127.0.0.1, port " + std::to_string(peer.port) + "?]"),
                  std::string::npos)
            << questions;
        if (std::string(answer) == "decline") {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("-128"), std::string::npos) << r.err;
            EXPECT_NE(send({"TgWd", peer.name()}).status, 0) << "no session was opened";
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            Ran st;
            EXPECT_TRUE(sendsuntil({"stat"}, std::regex(".*\tConnected\t.*\n"), &st)) << st.out << st.err;
            EXPECT_TRUE(peer.greet());
        }
        EXPECT_EQ(send({"quit"}).status, 0);
        EXPECT_TRUE(waituntil([&] { return ended(); }, 30000, 10));
        collected = false;
        child = -1;
    }
}

TEST_F(Program, PayloadsOverTenThousandBytesAreRefused)
{
    start();
    Ran ok = send({"send", "-"}, std::string(10000, 'a'));
    EXPECT_EQ(ok.status, 1) << "no session takes it: " << ok.err;
    EXPECT_NE(ok.err.find("There is no session"), std::string::npos) << ok.err;
    Ran big = send({"send", "-"}, std::string(10001, 'a'));
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.err.find("more than 10000 bytes"), std::string::npos) << big.err;
    EXPECT_FALSE(ended()) << "a refused event leaves the program running";
}

TEST_F(Program, WhileLockedOnlyLaunchAndQuitAreTaken)
{
    start({}, {"QUORVEL_TEST_LOCKED=1"});
    for (const char* ev : {"stat", "slep", "cut"}) {
        Ran r = send({ev});
        EXPECT_EQ(r.status, 1) << ev;
        EXPECT_NE(r.err.find("Quorvel is locked"), std::string::npos) << ev << ": " << r.err;
    }
    Ran url = send({"GURL", "telnet://127.0.0.1:23"});
    EXPECT_NE(url.err.find("Quorvel is locked"), std::string::npos) << url.err;
    EXPECT_EQ(send({"oapp"}).status, 0);
    EXPECT_EQ(send({"quit"}).status, 0);
    EXPECT_TRUE(waituntil([&] { return ended(); }, 30000, 10));
}

TEST_F(Program, AnotherUserIsRefused)
{
    // The program runs as nobody; this test's user reaches its socket past the
    // folder's mode (root may) and is refused by the user check itself.
    ASSERT_EQ(chown(home.path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((home.path + "/Documents").c_str(), 65534, 65534), 0);
    start({}, {}, 65534);
    Ran root = send({"stat"});
    EXPECT_EQ(root.status, 1) << root.err;
    EXPECT_NE(root.err.find("only from its own user"), std::string::npos) << root.err;
    // Its own user is served.
    Ran own = run(asnobody({clientpath(), "--send", "stat"}), env);
    EXPECT_EQ(own.status, 0) << own.err;
    Ran quit = run(asnobody({clientpath(), "--send", "quit"}), env);
    EXPECT_EQ(quit.status, 0) << quit.err;
    EXPECT_TRUE(waituntil([&] { return ended(); }, 30000, 10));
}

TEST_F(Program, AnotherUserCannotReachTheSocketFolder)
{
    start();
    struct stat st;
    ASSERT_EQ(stat((runtime + "/quorvel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((runtime + "/quorvel/events").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(chmod(home.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    Ran r = run(asnobody({clientpath(), "--send", "stat"}), env);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_FALSE(ended());
}

TEST_F(Program, ASecondLaunchHandsItsUrlsToTheFirst)
{
    SilentPeer first, second;
    start({first.url()}); // a URL on the first launch's command line
    EXPECT_TRUE(waituntil([&] { return send({"TgWd", first.name()}).status == 0; }, 30000, 100));

    Ran launch = run({clientpath(), second.url()}, env);
    EXPECT_EQ(launch.status, 0) << launch.err;
    EXPECT_LT(launch.seconds, 30.0);
    EXPECT_EQ(send({"TgWd", second.name()}).status, 0) << "the running program opened it";
    Ran s;
    EXPECT_TRUE(sendsuntil(
        {"stat"}, std::regex("\"127\\.0\\.0\\.1/" + std::to_string(second.port) + "\".*\tConnected\t.*\n"), &s))
        << s.out;
    Ran bare = run({clientpath()}, env);
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_FALSE(ended());
    EXPECT_EQ(send({"quit"}).status, 0);
    EXPECT_TRUE(waituntil([&] { return ended(); }, 30000, 10));
}

TEST_F(Program, QuitEndsWithinTheBoundWhenAPeerNeverCloses)
{
    SilentPeer peer;
    start({peer.url()});
    Ran s;
    EXPECT_TRUE(sendsuntil({"stat"}, std::regex(".*\tConnected\t.*\n"), &s)) << s.out;
    auto t0 = std::chrono::steady_clock::now();
    Ran q = send({"quit"});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_TRUE(waituntil([&] { return ended(); }, 30000, 10));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 25.0) << "ten seconds of waiting and the start-up's own time at most";
}

} // namespace

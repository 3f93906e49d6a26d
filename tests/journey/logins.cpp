// Logging in to real hosts on 127.0.0.1 as a person does, through File > New >
// Session… (by its shortcut): a telnet login to Debian's telnetd (the user name shows once, the
// password never), SSH logins to Debian's sshd (the host key asked about
// once and saved to the Security folder, a changed key warned about before any
// password, and a long output under a small rekey limit running straight on),
// an SSH-1 login to the scripted protocol 1.5 server, and an SSH-1 key made
// from the mouse and saved.
#include "helpers.h"
#include "support/golden.h"

#include "app/connect_fixture.h"
#include "support/sshd.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace journeyhelpers;

struct Logins : journey::Journey {
    journey::Window appwin, session;

    static std::string readfile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string securityfolder() const { return desk.home.path + "/.config/Quorvel Preferences/Security"; }
    void startapp()
    {
        ASSERT_NO_FATAL_FAILURE(app.start(desk));
        appwin = journey::findwindow("Quorvel", 60);
        ASSERT_TRUE(appwin.ok()) << journey::windowtitles();
    }
    // File > New > Session…, filled in and confirmed; `ssh` picks SSH, else telnet.
    // A new session's SSH options, and from there the key manager.
    void openkeymanager(journey::Window* manage)
    {
        constexpr Spot kSshOptionsButton{353, 110}, kKeyManagement{83, 50};
        ASSERT_NO_FATAL_FAILURE(startapp());
        journey::key(appwin, "ctrl+shift+n");
        journey::Window d = journey::findwindow("Configure Terminal Session", 30);
        ASSERT_TRUE(d.ok()) << journey::windowtitles();
        click(d, kSshRadio);
        click(d, kSshOptionsButton);
        journey::Window options = journey::findwindow("SSH Options", 30);
        ASSERT_TRUE(options.ok()) << journey::windowtitles();
        click(options, kKeyManagement);
        *manage = journey::findwindow("SSH RSA Key Management", 30);
        ASSERT_TRUE(manage->ok()) << journey::windowtitles();
    }

    void newsession(const std::string& name, bool ssh, int port, const std::string& user = "")
    {
        journeyhelpers::newsession(appwin, name, ssh, port, user);
    }
    // The session's own window once it is up (`name` is a plain word).
    void sessionwindow(const std::string& name)
    {
        // The title is in parentheses while the session is not the front one.
        session = journey::findwindow("\\(?" + name + "\\)?", 30);
        ASSERT_TRUE(session.ok()) << journey::windowtitles();
    }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

} // namespace

TEST_F(Logins, TelnetShowsTheUserNameOnceAndNeverThePassword)
{
    conntest::Peer inetd;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(conntest::starttelnetd(inetd, &port));
    ASSERT_NO_FATAL_FAILURE(startapp());
    ASSERT_NO_FATAL_FAILURE(newsession("loopteln", false, port));
    ASSERT_NO_FATAL_FAILURE(sessionwindow("loopteln"));
    ASSERT_TRUE(app.screenholds("login:")) << app.screen() << app.lasterror;
    journey::typeline(session, "quorvel");
    ASSERT_TRUE(app.screenholds("Password:")) << app.screen();
    journey::typeline(session, "test-password");
    ASSERT_TRUE(app.screenholds("quorvel$")) << app.screen();
    journey::typeline(session, "echo in-$((3+4))");
    ASSERT_TRUE(app.screenholds("in-7")) << app.screen();
    std::string screen = app.screen();
    EXPECT_NE(screen.find("login: quorvel\n"), std::string::npos) << "the user name did not show once:\n" << screen;
    EXPECT_EQ(screen.find("test-password"), std::string::npos) << "the password was drawn:\n" << screen;
    EXPECT_EQ(count(screen, "echo in-$((3+4))"), 1u) << screen;
}

TEST_F(Logins, SshAsksAboutTheHostKeyOnceSavesItAndRekeysWithoutStopping)
{
    testpeers::TestAccount account;
    std::string why;
    ASSERT_TRUE(testpeers::testaccount(&account, &why)) << why;
    testpeers::Sshd sshd;
    testpeers::SshdOptions options;
    options.kbdint = false;
    options.rekeylimit = "16K";
    ASSERT_TRUE(sshd.start(options)) << sshd.error;
    ASSERT_NO_FATAL_FAILURE(startapp());
    ASSERT_NO_FATAL_FAILURE(newsession("loopssh", true, sshd.port, account.name));

    journey::Window question = journey::findwindow("New Host Key", 60);
    ASSERT_TRUE(question.ok()) << journey::windowtitles() << sshd.log();
    click(question, kAcceptAndSave);
    journey::Window login = journey::findwindow("Log In", 60);
    ASSERT_TRUE(login.ok()) << journey::windowtitles() << sshd.log();
    click(login, kPasswordField);
    journey::type(login, account.password);
    click(login, kLoginOk);
    ASSERT_NO_FATAL_FAILURE(sessionwindow("loopssh"));
    ASSERT_TRUE(app.screenholds("$", 60) || app.screenholds("#", 1)) << app.screen() << sshd.log();

    // Saved where the next run reads it.
    std::string saved = readfile(securityfolder() + "/known_hosts2.Quorvel");
    EXPECT_NE(saved.find("[127.0.0.1]:" + std::to_string(sshd.port) + " ssh-dss " + sshd.hostkeybase64()),
              std::string::npos)
        << saved;

    // About twenty re-exchanges go by without a question, without a stop and
    // without a word on the screen (a small limit, so that the output that
    // crosses them is drawn in time by a sanitizer build on a busy machine).
    journey::typeline(session, "seq 1 50000; echo seq-done-$((100+1))");
    bool asked = false;
    std::string shown;
    const auto started = std::chrono::steady_clock::now();
    auto lastlook = started;
    bool done = journey::waituntil(180, [&] {
        asked = asked || journey::findwindow("New Host Key", 0).ok();
        if (asked)
            return true;
        // Reading the screen copies it whole: once a second is enough.
        if (std::chrono::steady_clock::now() - lastlook < std::chrono::seconds(1))
            return false;
        lastlook = std::chrono::steady_clock::now();
        shown = app.screen();
        return shown.find("seq-done-101") != std::string::npos;
    });
    RecordProperty("seq_seconds",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    EXPECT_FALSE(asked) << "the host key was asked about again at a re-exchange";
    EXPECT_TRUE(done) << app.screen().substr(0, 2000) << sshd.log();
    // A new session lists no negotiation in the middle of what the host wrote.
    EXPECT_EQ(shown.find("Host offers options"), std::string::npos) << shown.substr(0, 2000);
    std::string log = sshd.log();
    EXPECT_GE(count(log, "SSH2_MSG_KEXINIT received"), 5u) << log;
}

TEST_F(Logins, AnSsh1ServerTakesThePasswordTypedIntoTheDialog)
{
    // No packaged server speaks SSH-1 any more: the scripted one (Debian's
    // python3 and python3-pycryptodome), with a version line of 300 bytes in
    // all: an SSH-1 line keeps its first 79 characters and the login goes on.
    conntest::Peer server;
    ASSERT_TRUE(
        server.start({"/usr/bin/python3", testpeers::sourcedir() + "/tests/fixtures/ssh/ssh1peer.py", "auths=password",
                      "password=journey-pw", "version=SSH-1.5-ScriptedOne_1.0 " + std::string(276, 'x')}));
    ASSERT_TRUE(server.waitoutput("\n", 30000)) << "the scripted SSH-1 server did not start";
    int port = std::stoi(server.output());
    ASSERT_NO_FATAL_FAILURE(startapp());
    ASSERT_NO_FATAL_FAILURE(newsession("loopssh1", true, port, "tester"));

    journey::Window question = journey::findwindow("New Host Key", 60);
    ASSERT_TRUE(question.ok()) << journey::windowtitles() << server.output();
    click(question, kAcceptAndSave);
    journey::Window login = journey::findwindow("Log In", 60);
    ASSERT_TRUE(login.ok()) << journey::windowtitles() << server.output();
    click(login, kPasswordField);
    journey::type(login, "journey-pw");
    click(login, kLoginOk);
    ASSERT_NO_FATAL_FAILURE(sessionwindow("loopssh1"));
    ASSERT_TRUE(app.screenholds("$", 60)) << app.screen() << server.output();
    journey::typeline(session, "echo seen on the screen");
    ASSERT_TRUE(app.screenholds("seen on the screen\n$", 30)) << app.screen() << server.output();
    std::string out = server.output();
    EXPECT_NE(out.find("CLIENT SSH-1.5-Quorvel-X"), std::string::npos) << out;
    EXPECT_NE(out.find("PASSWORD journey-pw\nAUTHENTICATED"), std::string::npos) << out;
    EXPECT_EQ(app.screen().find("journey-pw"), std::string::npos) << "the password was drawn";
    // The SSH-1 key is saved where the next run reads it.
    std::string saved = readfile(securityfolder() + "/known_hosts.Quorvel");
    EXPECT_NE(saved.find("[127.0.0.1]:" + std::to_string(port) + " 1024 65537 "), std::string::npos) << saved;
}

TEST_F(Logins, AServerWithNoAlgorithmInCommonIsToldInAnAlert)
{
    testpeers::TestAccount account;
    std::string why;
    ASSERT_TRUE(testpeers::testaccount(&account, &why)) << why;
    testpeers::Sshd sshd;
    testpeers::SshdOptions options;
    // A current OpenSSH server's own key exchanges, none of them ours.
    options.extra = "KexAlgorithms sntrup761x25519-sha512@openssh.com,curve25519-sha256,ecdh-sha2-nistp256\n";
    ASSERT_TRUE(sshd.start(options)) << sshd.error;
    ASSERT_NO_FATAL_FAILURE(startapp());
    ASSERT_NO_FATAL_FAILURE(newsession("modern", true, sshd.port, account.name));
    journey::Window alert;
    EXPECT_TRUE(journey::waituntil(60,
                                   [&] {
                                       alert = journey::activewindow();
                                       return alert.ok() && journey::textshown(alert, "server offers no key", 0.5);
                                   }))
        << "no alert named the failed negotiation: " << journey::windowtitles() << sshd.log();
    EXPECT_FALSE(journey::findwindow("Log In", 0).ok()) << "a password was asked for";
    journey::key(alert, "Return");
    EXPECT_TRUE(journey::waituntil(30, [&] { return journey::activewindow().id != alert.id; }))
        << "the alert stayed after Return";
    EXPECT_TRUE(app.running());
}

TEST_F(Logins, SshWarnsOfAChangedHostKeyBeforeAnyPassword)
{
    testpeers::TestAccount account;
    std::string why;
    ASSERT_TRUE(testpeers::testaccount(&account, &why)) << why;
    testpeers::Sshd sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error;
    // A key of another host stored for this host and port before the program starts.
    std::filesystem::create_directories(securityfolder());
    std::ofstream(securityfolder() + "/known_hosts2.Quorvel", std::ios::binary)
        << "[127.0.0.1]:" << sshd.port << " ssh-dss AAAAB3NzaC1kc3MAAAA= 1024 00:00\r";
    ASSERT_NO_FATAL_FAILURE(startapp());
    ASSERT_NO_FATAL_FAILURE(newsession("changed", true, sshd.port, account.name));
    journey::Window warning = journey::findwindow("Host Key Changed", 60);
    ASSERT_TRUE(warning.ok()) << journey::windowtitles() << sshd.log();
    EXPECT_FALSE(journey::findwindow("Log In", 0).ok()) << "a password was asked for before the warning";
    click(warning, kRefuseKey);
    EXPECT_TRUE(journey::waituntil(30, [&] { return !journey::findwindow("Host Key Changed", 0).ok(); }));
    EXPECT_FALSE(journey::findwindow("Log In", 2).ok()) << "a password was asked for after the key was refused";
    std::string log = sshd.log();
    EXPECT_EQ(log.find("password for"), std::string::npos) << log;
}

// A large key wants thousands of pointer moves before it is made: Cancel
// stops the gathering at once (Escape as well), and the key manager answers
// again, with no key.
TEST_F(Logins, MakingALargeKeyStopsAtCancelOrEscape)
{
    constexpr Spot kGenerateKey{83, 78}, kKeySize{186, 50}, kGenerate{405, 224}, kCancel{315, 224};
    journey::Window manage;
    ASSERT_NO_FATAL_FAILURE(openkeymanager(&manage));
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        click(manage, kGenerateKey);
        journey::Window gen = journey::findwindow("SSH Key Generation", 30);
        ASSERT_TRUE(gen.ok()) << journey::windowtitles();
        click(gen, kKeySize);
        journey::key(gen, "End BackSpace BackSpace BackSpace BackSpace");
        journey::type(gen, "4096");
        // The instruction line changes once the gathering has started.
        const QImage asked = journey::picture(gen);
        click(gen, kGenerate);
        EXPECT_TRUE(journey::waituntil(30, [&] { return journey::picture(gen) != asked; }))
            << "the gathering did not start";
        if (escape)
            journey::key(gen, "Escape");
        else
            click(gen, kCancel);
        EXPECT_TRUE(journey::waituntil(30, [&] { return !journey::findwindow("SSH Key Generation", 0).ok(); }))
            << "the generator did not stop";
        EXPECT_TRUE(journey::textshown(manage, "No Key present", 30)) << "the key manager does not say it has no key";
    }
}

TEST_F(Logins, AnSsh1KeyIsMadeFromTheMouseAndSavedToTheSecurityFolder)
{
    // Where the key dialogs' items lie.
    constexpr Spot kGenerateKey{83, 78}, kSaveKey{227, 78}, kKeySize{186, 50}, kComment{293, 78}, kGenerate{405, 224},
        kQueryOk{367, 124}, kNewPassword{263, 70}, kAgain{263, 102}, kNewPasswordOk{367, 144};
    journey::Window manage;
    ASSERT_NO_FATAL_FAILURE(openkeymanager(&manage));
    click(manage, kGenerateKey);
    journey::Window gen = journey::findwindow("SSH Key Generation", 30);
    ASSERT_TRUE(gen.ok()) << journey::windowtitles();
    click(gen, kKeySize);
    journey::key(gen, "End BackSpace BackSpace BackSpace BackSpace");
    journey::type(gen, "512");
    click(gen, kComment);
    std::string erase = "End";
    for (int i = 0; i < 20; i++)
        erase += " BackSpace";
    journey::key(gen, erase);
    journey::type(gen, "journey key");
    expectsame(journey::picture(gen), testpeers::sourcedir() + "/tests/fixtures/journey/sshkeygen.png", 200);
    click(gen, kGenerate);

    // The bar fills only while the pointer moves: a person sweeps it over the dialog.
    bool made = journey::waituntil(120, [&] {
        std::vector<std::string> sweep{"xdotool"};
        for (int i = 0; i < 60; i++) {
            sweep.insert(sweep.end(),
                         {"mousemove", std::to_string(gen.x + 20 + (i * 37) % 400),
                          std::to_string(gen.y + 20 + (i * 23) % 180), "sleep", "0.02"});
        }
        journey::run(sweep, 30);
        return !journey::findwindow("SSH Key Generation", 0).ok();
    });
    ASSERT_TRUE(made) << "the generator never finished";
    click(manage, kSaveKey);
    journey::Window name;
    ASSERT_TRUE(journey::waituntil(30, [&] { return (name = journeyhelpers::urlquestion()).ok(); }))
        << journey::windowtitles();
    journey::type(name, "journeykey");
    click(name, kQueryOk);
    journey::Window phrase = journey::findwindow("New Password", 30);
    ASSERT_TRUE(phrase.ok()) << journey::windowtitles();
    click(phrase, kNewPassword);
    journey::type(phrase, "pp-journey");
    click(phrase, kAgain);
    journey::type(phrase, "pp-journey");
    click(phrase, kNewPasswordOk);

    // Both files, the private one readable under the passphrase by an independent reader.
    std::string keypath = securityfolder() + "/journeykey";
    ASSERT_TRUE(journey::waituntil(30, [&] { return std::filesystem::exists(keypath + ".pub"); }))
        << journey::windowtitles();
    std::string pub = readfile(keypath + ".pub");
    EXPECT_EQ(pub.rfind("512 37 ", 0), 0u) << pub;
    EXPECT_NE(pub.find(" journey key"), std::string::npos) << pub;
    journey::Run check = journey::run({"/usr/bin/python3",
                                       testpeers::sourcedir() + "/tests/fixtures/ssh/ssh1keyfile.py", "read", keypath,
                                       "pp-journey"},
                                      60);
    EXPECT_EQ(check.out.rfind("OK 512 ", 0), 0u) << check.out;
    EXPECT_EQ(readfile(keypath).find("pp-journey"), std::string::npos) << "the passphrase is in the file";
}

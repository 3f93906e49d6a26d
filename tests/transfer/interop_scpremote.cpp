// SCP through SSH-2 and telnet sessions: a tree with every byte value, old
// times, modes and awkward names goes to the host's scp and comes back,
// through Debian's sshd and telnetd on 127.0.0.1.
#include "hostlines.h"
#include "scpshell.h"

#include "app/sshsession_fixture.h"
#include "support/sshd.h"
#include "telnet/telnetdfixture.h"

#include <pwd.h>

namespace {

using namespace scptest;
using testpeers::TempDir;

// Sends `here` recursively into `there` and fetches it back into `back`.
void roundtrip(ScpPipe& p, const std::string& here, const std::string& there, const std::string& back)
{
    ScpRequest r;
    r.remotefolder = there;
    r.recursive = 1;
    ASSERT_NO_FATAL_FAILURE(p.typecommand(r));
    ScpEngine e = p.engine();
    e.recursive = 1;
    EXPECT_EQ(scprunsend(&e, here, ""), 0) << p.shown;
    EXPECT_FALSE(e.ended) << e.fatal << "\n" << p.shown;
    ASSERT_TRUE(p.settle()) << ScpPipe::got(p.s);
    EXPECT_EQ(describe(tree(there)), describe(hostform(tree(here)))) << p.shown;

    ScpRequest g;
    g.direction = 1;
    g.recursive = 1;
    g.remotefolder = there;
    ASSERT_NO_FATAL_FAILURE(p.typecommand(g));
    ScpEngine f = p.engine();
    f.recursive = 1;
    f.accept = "";
    EXPECT_EQ(scprunreceive(&f, back), 0) << p.shown;
    EXPECT_FALSE(f.ended) << f.fatal << "\n" << p.shown;
    ASSERT_TRUE(p.settle()) << ScpPipe::got(p.s);
    // The folder asked for arrives as itself.
    std::string leaf = there.substr(there.rfind('/'));
    std::string want;
    for (auto& [k, v] : tree(here))
        want += leaf + k + " " + v + "\n";
    std::string have;
    for (auto& [k, v] : tree(back))
        if (k != leaf)
            have += k + " " + v + "\n";
    EXPECT_EQ(have, want) << p.shown;
}

struct ScpSsh : sshtest::SshTest, ScpPipe {
    testpeers::Sshd sshd;
    testpeers::TestAccount account;
    // While a transfer runs its bytes go to the transfer, never to the
    // emulator, which would answer what looks like a query inside the data.
    void SetUp() override
    {
        SshTest::SetUp();
        conn_emulatorinput = conntest::capture;
    }
};

TEST_F(ScpSsh, ATreeGoesAndComesBackThroughAnSshSession)
{
    REQUIRE_PEER("scp", "openssh-client");
    ASSERT_NO_FATAL_FAILURE(hostlines::openaccountssh(*this, sshd, account, &s));
    ASSERT_TRUE(settle()) << ScpPipe::got(s);

    TempDir here, remote, back;
    maketree(here.path, true);
    // The host's scp runs as the test account: its folder is that account's.
    std::string there = remote.path + "/there";
    mkdir(there.c_str(), 0755);
    ASSERT_EQ(
        testpeers::runcommand("chown -R '" + account.name + "' '" + there + "' && chmod 755 '" + remote.path + "'"), 0);
    ASSERT_NO_FATAL_FAILURE(roundtrip(*this, here.path, there, back.path));
}

struct ScpTelnet : telnetdtest::Telnetd, ScpPipe { };

TEST_F(ScpTelnet, ATreeGoesAndComesBackThroughATelnetSession)
{
    REQUIRE_PEER("scp", "openssh-client");
    s = telnetsession("127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(openconn(s), 0);
    ASSERT_NO_FATAL_FAILURE(login(s));
    ASSERT_TRUE(settle()) << ScpPipe::got(s);
    TempDir here, remote, back;
    maketree(here.path, true);
    std::string there = remote.path + "/there";
    mkdir(there.c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(roundtrip(*this, here.path, there, back.path));
}

} // namespace

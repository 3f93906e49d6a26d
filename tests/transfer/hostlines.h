// The host ends the transfer tests reach besides a local shell: a serial
// line whose far end runs a shell (socat's pty, as a host's console port),
// and Debian's sshd logged in to as the test account.
#pragma once
#include "app/connect_fixture.h"
#include "net/serial.h"
#include "app/sshsession_fixture.h"
#include "support/peers.h"
#include "support/sshd.h"
#include "support/ticks.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace hostlines {

// A serial session on a pty socat makes in `folder`, whose far end is `sh -i`
// on a terminal of its own with the prompt "line$ ": open, eight bits, no
// parity, no hardware handshake.  *out is the session, or null on a failure.
inline void openserialshell(conntest::ConnTest& t, conntest::Peer& socat, const std::string& folder,
                            SessionRecord** out)
{
    *out = nullptr;
    REQUIRE_PEER("socat", "socat");
    std::string port = folder + "/line";
    ASSERT_TRUE(
        socat.start({"socat", "pty,rawer,link=" + port, "EXEC:sh -i,pty,stderr,setsid,ctty,sane"}, {"PS1=line$ "}));
    struct stat st;
    ASSERT_TRUE(waituntil([&] { return stat(port.c_str(), &st) == 0; }, 30000, 10)) << "socat made no pty";
    setenv("QUORVEL_SERIAL_PORTS", port.c_str(), 1);
    int found = serialinit();
    unsetenv("QUORVEL_SERIAL_PORTS");
    ASSERT_EQ(found, 0);
    SessionRecord* s = t.newsession(kConnSerial);
    SerialBlock& b = s->net.serial;
    b.portname = newhandlefrom(sernode[0].name, sernode[0].name[0] + 1u);
    b.speed = 4;
    b.databits = 3072; // eight
    b.parity = 0;
    b.stopbits = 16384;
    b.hardhandshake = 0;
    ASSERT_EQ(openconn(s), 0);
    ASSERT_EQ(s->connected, 1u);
    *out = s;
}

// sshd started for the test account, and an SSH session logged in as it by
// password.  *out is the session once its shell runs, or null on a failure.
// `options` are sshd's (keyboard-interactive is always off).
inline void openaccountssh(sshtest::SshTest& t, testpeers::Sshd& sshd, testpeers::TestAccount& account,
                           SessionRecord** out, testpeers::SshdOptions o = testpeers::SshdOptions())
{
    *out = nullptr;
    std::string why;
    ASSERT_TRUE(testpeers::testaccount(&account, &why)) << why;
    o.kbdint = false;
    ASSERT_TRUE(sshd.start(o)) << sshd.error;
    sshtest::script().username = account.name;
    sshtest::script().password = account.password;
    SessionRecord* s = t.opensession(sshd.port, account.name);
    ASSERT_TRUE(t.pump([s] { return sshtest::SshTest::running(s) || sshtest::SshTest::gone(s); }, 30000))
        << sshtest::SshTest::alllogs() << sshd.log();
    ASSERT_TRUE(sshtest::SshTest::running(s)) << sshtest::SshTest::alllogs() << sshd.log();
    *out = s;
}

} // namespace hostlines

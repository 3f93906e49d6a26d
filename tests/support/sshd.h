// Debian's sshd as a test peer: its own configuration and DSA host key on a
// free 127.0.0.1 port, logging into a file, and a throwaway account to log
// in as.
#pragma once
#include "support/peers.h"

#include <sys/types.h>

#include <string>

namespace testpeers {

// The account the SSH tests log in as: made when missing (only root can),
// with a random password shared by the test programs of one machine.
struct TestAccount {
    std::string name;
    std::string password;
    std::string home;
};
// False with the reason when there is no such account and it cannot be made.
bool testaccount(TestAccount* out, std::string* why);

struct SshdOptions {
    bool password = true;   // PasswordAuthentication
    bool kbdint = true;     // KbdInteractiveAuthentication (through PAM)
    int clientalive = 0;    // ClientAliveInterval, seconds
    std::string rekeylimit; // RekeyLimit, e.g. "64K"
    std::string banner;     // a Banner text
    std::string extra;      // more sshd_config lines
};

struct Sshd {
    TempDir dir;
    int port = 0;
    pid_t pid = -1;
    std::string error;

    Sshd() = default;
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;
    ~Sshd() { stop(); }

    // Makes the host key and configuration and starts sshd; false with `error` set.
    bool start(const SshdOptions& options = SshdOptions());
    void stop();
    // What sshd logged so far.
    std::string log() const;
    // The host key's blob in Base64, as it appears in known_hosts files.
    std::string hostkeybase64() const;
    // The key pair the OpenSSH client uses to log in (for comparisons).
    std::string clientkey() const { return dir.path + "/client_ed25519"; }
};

// Runs a command through /bin/sh; its exit status (-1 when it could not run).
int runcommand(const std::string& command);

} // namespace testpeers

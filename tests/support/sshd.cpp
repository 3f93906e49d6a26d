/*
 * Runs a real sshd for the tests and provides the account they log in with. testaccount() finds or
 * makes the account under a file lock and keeps its password in a file, so that test programs
 * running at once or later agree on it. Sshd::start() makes keys in the object's temporary folder
 * and hands startonport() two callbacks, one that writes the configuration and forks the server,
 * one that stops it. The server's output goes to a file in the same folder, which log() reads
 * back, also to explain a failed start.
 */
#include "support/sshd.h"
#include "support/ticks.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace testpeers {

namespace {

const char accountname[] = "quorveltest";
const char passwordfile[] = "/tmp/quorvel-testaccount.pw";
const char lockfile[] = "/tmp/quorvel-testaccount.lock";

// A file that cannot be opened gives the same empty string as an empty file; callers get no error.
std::string readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool writefile(const std::string& path, const std::string& text, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    // The umask trims the mode passed to open(), and a file that already exists keeps its old one,
    // so the exact mode is set here.
    fchmod(fd, mode);
    close(fd);
    return ok;
}

std::string randompassword()
{
    std::random_device rd;
    // Letters and digits only, so the password can stand between single quotes in the chpasswd
    // command; l, o, I, O, 0 and 1 are left out. The sizeof below counts the closing NUL, hence
    // its - 1.
    const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string p;
    for (int i = 0; i < 20; i++)
        p.push_back(alphabet[rd() % (sizeof alphabet - 1)]);
    return p;
}

// The configuration for sshd on `port`, its files in `d`.
void writeconfig(const std::string& d, const SshdOptions& options, int port)
{
    std::ostringstream c;
    // sshd takes the first value of a keyword: the test's own lines come first.
    c << options.extra;
    // A leading + adds to sshd's default algorithms instead of replacing them. StrictModes is off
    // because sshd would otherwise judge the owner and modes of the folders above authorized_keys.
    c << "Port " << port << "\n"
      << "ListenAddress 127.0.0.1\n"
      << "HostKey " << d << "/host_dsa\n"
      << "PidFile " << d << "/sshd.pid\n"
      << "KexAlgorithms +diffie-hellman-group1-sha1\n"
      << "HostKeyAlgorithms +ssh-dss\n"
      << "Ciphers +3des-cbc\n"
      << "MACs +hmac-md5,hmac-sha1\n"
      << "PubkeyAcceptedAlgorithms +ssh-dss\n"
      << "AuthorizedKeysFile " << d << "/authorized_keys\n"
      << "StrictModes no\n"
      << "UsePAM " << (geteuid() == 0 ? "yes" : "no") << "\n"
      << "PasswordAuthentication " << (options.password ? "yes" : "no") << "\n"
      << "KbdInteractiveAuthentication " << (options.kbdint ? "yes" : "no") << "\n"
      << "PermitRootLogin no\n"
      << "AllowUsers " << accountname << "\n"
      << "PrintMotd no\n"
      << "PrintLastLog no\n"
      << "X11Forwarding no\n"
      << "AllowTcpForwarding no\n"
      << "MaxAuthTries 20\n"
      << "LoginGraceTime 60\n"
      << "LogLevel DEBUG1\n";
    if (options.clientalive)
        c << "ClientAliveInterval " << options.clientalive << "\nClientAliveCountMax 3\n";
    if (!options.rekeylimit.empty())
        c << "RekeyLimit " << options.rekeylimit << "\n";
    if (!options.banner.empty())
        c << "Banner " << d << "/banner\n";
    writefile(d + "/sshd_config", c.str(), 0644);
}

} // namespace

int runcommand(const std::string& command)
{
    int status = std::system(command.c_str());
    if (status == -1)
        return -1;
    // An exit status of 3 comes back as 3; a shell ended by a signal gives -1, like one that never
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool testaccount(TestAccount* out, std::string* why)
{
    if (geteuid() != 0) {
        *why = "the SSH tests log in to sshd with a throwaway account, which only root can make; run them as root";
        return false;
    }
    // Without the lock, two test programs starting together could both find no password and each
    // set its own. flock() waits until the other is done.
    int lock = open(lockfile, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        *why = std::string("cannot lock ") + lockfile;
        if (lock >= 0)
            close(lock);
        return false;
    }
    bool ok = true;
    if (!getpwnam(accountname)) {
        std::string cmd = std::string("useradd -m -s /bin/sh ") + accountname + " >/dev/null 2>&1";
        if (runcommand(cmd) != 0 || !getpwnam(accountname)) {
            *why = "useradd could not make the test account";
            ok = false;
        }
    }
    std::string password;
    struct stat st;
    // The stored password counts only in a regular file of root's that is closed to others: 0600 &
    // 077 is 0, but 0644 & 077 is 044. Otherwise the password stays empty and the next step makes
    // a new one.
    if (ok && lstat(passwordfile, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0) {
        password = readfile(passwordfile);
    }
    if (ok && password.empty()) {
        password = randompassword();
        // Whatever was rejected above goes first: O_NOFOLLOW would fail on a link, and an existing
        // file would keep its owner.
        unlink(passwordfile);
        std::string cmd = std::string("echo '") + accountname + ":" + password + "' | chpasswd";
        if (!writefile(passwordfile, password, 0600) || runcommand(cmd) != 0) {
            *why = "chpasswd could not set the test account's password";
            ok = false;
        }
    }
    flock(lock, LOCK_UN);
    close(lock);
    if (!ok)
        return false;
    const passwd* pw = getpwnam(accountname);
    out->name = accountname;
    out->password = password;
    out->home = pw ? pw->pw_dir : "";
    return true;
}

bool Sshd::start(const SshdOptions& options)
{
    std::string sshd = findprogram("sshd");
    if (sshd.empty() || findprogram("ssh-keygen").empty()) {
        error = "sshd is missing; install it with: apt-get install -y openssh-server";
        return false;
    }
    if (geteuid() == 0)
        mkdir("/run/sshd", 0755); // the privilege-separation folder
    const std::string& d = dir.path;
    if (runcommand("ssh-keygen -q -t dsa -N '' -f " + d + "/host_dsa >/dev/null 2>&1") != 0 ||
        runcommand("ssh-keygen -q -t ed25519 -N '' -f " + d + "/client_ed25519 >/dev/null 2>&1") != 0) {
        error = "ssh-keygen could not make the keys";
        return false;
    }
    // The client key is the one key authorized, so clientkey() can log in without the password.
    writefile(d + "/authorized_keys", readfile(d + "/client_ed25519.pub"), 0644);
    if (!options.banner.empty())
        writefile(d + "/banner", options.banner, 0644);
    std::string why;
    port = startonport(
        [&](int p) {
            // Each call rewrites the configuration for its port, and the child truncates the log,
            // so log() shows the latest attempt.
            port = p;
            writeconfig(d, options, port);

            std::string logpath = d + "/sshd.log";
            pid = fork();
            if (pid == 0) {
                int fd = open(logpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                int devnull = open("/dev/null", O_RDWR);
                dup2(devnull, 0);
                dup2(fd, 1);
                dup2(fd, 2);
                // A process group of its own lets stop() reach the server's children too.
                setpgid(0, 0);
                std::string cfg = d + "/sshd_config";
                // -D keeps sshd in the foreground, so pid stays the server's; -e sends its log to
                // stderr, which is the log file by now.
                execl(sshd.c_str(), sshd.c_str(), "-D", "-e", "-f", cfg.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            return pid;
        },
        [this] { stop(); }, &why, kPortTcp, 30000);
    if (port != 0)
        return true;
    error = "sshd did not start: " + why + ": " + log();
    return false;
}

void Sshd::stop()
{
    if (pid > 0) {
        // The group may not exist yet if the child has not reached setpgid(), so the process is
        // signalled by itself as well. Setting pid to -1 afterwards makes a second stop(), such as
        // the destructor's, do nothing.
        kill(-pid, SIGTERM);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

std::string Sshd::log() const
{
    return readfile(dir.path + "/sshd.log");
}

std::string Sshd::hostkeybase64() const
{
    // The public key file holds the type, the blob and a comment, parted by spaces; the second
    // word is the blob.
    std::istringstream in(readfile(dir.path + "/host_dsa.pub"));
    std::string type, blob;
    in >> type >> blob;
    return blob;
}

} // namespace testpeers

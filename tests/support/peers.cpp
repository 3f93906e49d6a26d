#include "support/peers.h"
#include "support/ticks.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace testpeers {

std::string findprogram(const std::string& name)
{
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    path += ":/usr/sbin:/sbin:/usr/local/sbin:/usr/lib/postgresql";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty())
            continue;
        std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0)
            return full;
    }
    return "";
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/quorvel-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    path = p ? p : "";
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove_all(path, ec);
}

int freeport()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    int port = ntohs(sa.sin_port);
    close(fd);
    return port;
}

bool listening(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

namespace {

// The sockets on `port` in one of /proc/net's tables, by inode; for TCP the
// listening ones only.
void socketsonport(const char* table, int port, bool tcp, std::vector<unsigned long>* found)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        size_t colon = local.rfind(':');
        if (colon == std::string::npos || std::strtol(local.c_str() + colon + 1, nullptr, 16) != port)
            continue;
        if (tcp && state != "0A") // LISTEN
            continue;
        found->push_back(inode);
    }
}

// The numbered entries of a /proc folder.
std::vector<std::string> numberedentries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A process's state letter and parent (and its name, when asked) from
// /proc/PID/stat; false when it is gone.
bool processstat(const std::string& pid, char* state, pid_t* parent, std::string* name = nullptr)
{
    // Read with read(2): a process that ends between the open and the read
    // fails it with ESRCH, which a stream buffer throws as an exception.
    int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    std::string text(buf, size_t(n));
    size_t end = text.rfind(')'); // the name in parentheses may hold anything
    if (end == std::string::npos)
        return false;
    std::istringstream f(text.substr(end + 1));
    long p = 0;
    if (!(f >> *state >> p))
        return false;
    *parent = pid_t(p);
    if (name) {
        size_t start = text.find('(');
        *name = start < end ? text.substr(start + 1, end - start - 1) : std::string();
    }
    return true;
}

// The socket inodes one process holds.
std::set<unsigned long> socketsofprocess(pid_t pid)
{
    std::set<unsigned long> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (const std::string& fd : numberedentries(fds)) {
        char target[64];
        ssize_t n = readlink((fds + fd).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        unsigned long inode;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1)
            inodes.insert(inode);
    }
    return inodes;
}

// The socket inodes held by `pid` and every process it started.
std::set<unsigned long> socketsoftree(pid_t pid)
{
    std::vector<std::pair<pid_t, pid_t>> parents;
    for (const std::string& p : numberedentries("/proc")) {
        char state;
        pid_t parent;
        if (processstat(p, &state, &parent))
            parents.emplace_back(pid_t(std::atol(p.c_str())), parent);
    }
    std::set<pid_t> tree = {pid};
    for (size_t before = 0; before != tree.size();) {
        before = tree.size();
        for (const auto& [child, parent] : parents)
            if (tree.count(parent))
                tree.insert(child);
    }
    std::set<unsigned long> inodes;
    for (pid_t member : tree)
        for (unsigned long inode : socketsofprocess(member))
            inodes.insert(inode);
    return inodes;
}

// Ended: gone, or a zombie waiting for its parent to collect it.
bool processended(pid_t pid)
{
    char state;
    pid_t parent;
    return !processstat(std::to_string(pid), &state, &parent) || state == 'Z' || state == 'X';
}

} // namespace

bool childrunning(pid_t parent, const std::string& name)
{
    for (const std::string& p : numberedentries("/proc")) {
        char state;
        pid_t ppid;
        std::string comm;
        if (processstat(p, &state, &ppid, &comm) && ppid == parent && state != 'Z' && state != 'X' &&
            (name.empty() || comm == name))
            return true;
    }
    return false;
}

bool holdsport(pid_t pid, int port, int kinds)
{
    std::vector<unsigned long> tcp, udp;
    if (kinds & kPortTcp) {
        socketsonport("/proc/net/tcp", port, true, &tcp);
        socketsonport("/proc/net/tcp6", port, true, &tcp);
        if (tcp.empty())
            return false;
    }
    if (kinds & kPortUdp) {
        socketsonport("/proc/net/udp", port, false, &udp);
        socketsonport("/proc/net/udp6", port, false, &udp);
        if (udp.empty())
            return false;
    }
    // A socket this process holds is never the peer's, though a child holds
    // it too between its fork and its exec.
    std::set<unsigned long> ours = socketsoftree(pid);
    for (unsigned long inode : socketsofprocess(getpid()))
        ours.erase(inode);
    auto oursall = [&](const std::vector<unsigned long>& v) {
        return std::all_of(v.begin(), v.end(), [&](unsigned long inode) { return ours.count(inode) > 0; });
    };
    return oursall(tcp) && oursall(udp);
}

int startonport(const std::function<pid_t(int port)>& start, const std::function<void()>& stop, std::string* why,
                int kinds, int ms)
{
    const int attempts = 5;
    bool ended = false;
    int port = 0;
    for (int attempt = 0; attempt < attempts; attempt++) {
        port = freeport();
        pid_t pid = start(port);
        if (pid <= 0) {
            *why = "the peer program could not be started";
            return 0;
        }
        ended = false;
        bool up = waituntil(
            [&] {
                ended = processended(pid);
                return ended || holdsport(pid, port, kinds);
            },
            ms, 20);
        if (up && !ended)
            return port;
        // Another program took the port first, or the peer failed for a
        // reason of its own: either way a new port is tried.
        stop();
    }
    *why = "the peer " + std::string(ended ? "ended before it held its port" : "did not hold its port in time") +
        " on each of " + std::to_string(attempts) + " free ports (the last " + std::to_string(port) + ")";
    return 0;
}

ClosedPort::ClosedPort()
{
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
}

ClosedPort::~ClosedPort()
{
    if (fd >= 0)
        close(fd);
}

std::string sourcedir()
{
    const char* s = getenv("QUORVEL_SOURCE_DIR");
    return s ? s : QUORVEL_SOURCE_DIR;
}

} // namespace testpeers

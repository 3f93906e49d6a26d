// A throw-away Kerberos realm on 127.0.0.1 for the interop tests: its own
// krb5.conf and kdc.conf in a temporary folder, a database made with
// kdb5_util, principals and a keytab made with kadmin.local, and krb5kdc on a
// free port.  The process's Kerberos environment points at it while it lives.
#pragma once
#include "support/peers.h"
#include "support/ticks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct KrbRealm {
    static constexpr const char* kRealm = "TEST.QUORVEL";
    testpeers::TempDir dir;
    int port = 0;
    pid_t kdc = -1;
    std::string error;

    std::string path(const std::string& name) const { return dir.path + "/" + name; }

    // Runs a program quietly; true when it exited 0.
    static bool run(const std::vector<std::string>& argv)
    {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> av;
            for (const auto& a : argv)
                av.push_back(const_cast<char*>(a.c_str()));
            av.push_back(nullptr);
            execvp(av[0], av.data());
            _exit(127);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    bool admin(const std::string& query) { return run({"kadmin.local", "-r", kRealm, "-q", query}); }
    // The test login (quorvel, "test-password") and the host's principal, its key in the keytab.
    void addtestlogin()
    {
        admin("addprinc -pw test-password quorvel");
        admin("addprinc -randkey host/localhost");
        admin("ktadd -k " + path("keytab") + " host/localhost");
    }

    // The client configuration, with extra [libdefaults] lines.
    void writeclientconf(const std::string& name, const std::string& extra = "") const
    {
        std::ofstream f(path(name));
        f << "[libdefaults]\n default_realm = " << kRealm
          << "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
             " dns_canonicalize_hostname = false\n forwardable = true\n default_keytab_name = FILE:"
          << path("keytab") << "\n"
          << extra << "[realms]\n " << kRealm << " = {\n  kdc = 127.0.0.1:" << port << "\n }\n"
          << "[domain_realm]\n localhost = " << kRealm << "\n";
    }

    // The client's and the KDC's configuration for the KDC on `port`.
    void writeconf(bool nopac) const
    {
        writeclientconf("krb5.conf");
        std::ofstream f(path("kdc.conf"));
        f << "[kdcdefaults]\n kdc_ports = " << port << "\n kdc_tcp_ports = " << port << "\n[realms]\n " << kRealm
          << " = {\n  database_name = " << path("principal") << "\n  key_stash_file = " << path("stash")
          << "\n  acl_file = " << path("kadm5.acl")
          << "\n  max_life = 1d\n  max_renewable_life = 7d\n"
             "  supported_enctypes = aes256-cts-hmac-sha1-96:normal aes128-cts-hmac-sha1-96:normal\n"
          << (nopac ? "  disable_pac = true\n" : "") << " }\n"
          << "[logging]\n kdc = FILE:" << path("kdc.log") << "\n";
    }
    void stop()
    {
        if (kdc > 0) {
            kill(kdc, SIGTERM);
            waitpid(kdc, nullptr, 0);
        }
        kdc = -1;
    }

    // `nopac`: tickets without the KDC's authorisation data, small enough for
    // a telnetd that keeps subnegotiations in a 512-byte buffer.
    bool start(bool nopac = false)
    {
        for (const char* p : {"krb5kdc", "kdb5_util", "kadmin.local"})
            if (testpeers::findprogram(p).empty()) {
                error = std::string("peer program '") + p +
                    "' is missing; install it with: apt-get install -y krb5-kdc krb5-admin-server";
                return false;
            }
        writeconf(nopac);
        setenv("KRB5_CONFIG", path("krb5.conf").c_str(), 1);
        setenv("KRB5_KDC_PROFILE", path("kdc.conf").c_str(), 1);
        setenv("KRB5CCNAME", ("FILE:" + path("ccache")).c_str(), 1);
        setenv("KRB5_KTNAME", ("FILE:" + path("keytab")).c_str(), 1);
        unsetenv("KRB5_TRACE");
        if (!run({"kdb5_util", "create", "-s", "-P", "realm-master-key", "-r", kRealm})) {
            error = "kdb5_util create failed";
            return false;
        }
        // The KDC answers on UDP and TCP: it must hold the port on both.
        std::string why;
        port = testpeers::startonport(
            [&](int p) {
                port = p;
                writeconf(nopac);
                unlink(path("kdc.log").c_str());
                kdc = fork();
                if (kdc == 0) {
                    int null = open("/dev/null", O_RDWR);
                    dup2(null, 0);
                    dup2(null, 1);
                    dup2(null, 2);
                    execlp("krb5kdc", "krb5kdc", "-n", "-r", kRealm, static_cast<char*>(nullptr));
                    _exit(127);
                }
                return kdc;
            },
            [this] { stop(); }, &why, testpeers::kPortTcp | testpeers::kPortUdp);
        if (port == 0) {
            error = "krb5kdc did not start: " + why + ": " + kdclog();
            return false;
        }
        if (!waituntil([&] { return kdclog().find("commencing operation") != std::string::npos; }, 30000, 10)) {
            error = "krb5kdc did not start: " + kdclog();
            return false;
        }
        return true;
    }
    std::string kdclog() const
    {
        std::ifstream f(path("kdc.log"));
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void dropcache() const { unlink(path("ccache").c_str()); }
    ~KrbRealm() { stop(); }
};

// Looking for a sound server without starting the audio back end: only a
// server that takes connections counts, so a socket left behind by one that
// has gone (or a server named where nothing listens) offers no recording.
#include "platform/soundio.h"

#include "support/peers.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A unix socket at `path`: listening, or bound and closed (left behind).
int unixsocket(const std::string& path, bool listening)
{
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, path.c_str(), sizeof at.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        return -1;
    if (listening && listen(fd, 4) != 0)
        return -1;
    if (!listening) {
        close(fd);
        return 0;
    }
    return fd;
}

bool soundcardcaptures()
{
    bool found = false;
    if (DIR* d = opendir("/dev/snd")) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            found = found || (n.rfind("pcmC", 0) == 0 && n.back() == 'c');
        }
        closedir(d);
    }
    return found;
}

} // namespace

TEST(SoundIO, RecordingIsOfferedOnlyWhenTheServerTakesConnections)
{
    if (soundcardcaptures())
        GTEST_SKIP() << "this machine has a sound card to record from, whatever the server does";
    unsetenv("QUORVEL_SOUND_INPUT");
    testpeers::TempDir run;
    const std::string pulse = run.path + "/pulse";
    ASSERT_EQ(mkdir(pulse.c_str(), 0700), 0);
    const std::string native = pulse + "/native", gone = run.path + "/gone", up = run.path + "/up";
    ASSERT_EQ(unixsocket(gone, false), 0);
    const int listening = unixsocket(up, true);
    ASSERT_GT(listening, 0);
    const std::string named = "unix:" + up, namedgone = "unix:" + gone;
    struct Case {
        const char* what;
        const char* server; // PULSE_SERVER, or null
        int native;         // at the runtime folder's pulse/native: 0 none, 1 a plain file, 2 a socket left behind
        int32_t offered;
    } cases[] = {
        {"no server", nullptr, 0, 0},
        {"a plain file in the socket's place", nullptr, 1, 0},
        {"a socket left behind", nullptr, 2, 0},
        {"a named server that listens", named.c_str(), 0, 1},
        {"a named server's socket left behind", namedgone.c_str(), 0, 0},
        {"a server on another host", "tcp:sound.example:4713", 0, 1},
    };
    const char* wasruntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = wasruntime ? wasruntime : "";
    setenv("XDG_RUNTIME_DIR", run.path.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(native.c_str());
        if (c.native == 1) {
            std::ofstream(native) << "not a socket";
        } else if (c.native == 2) {
            ASSERT_EQ(unixsocket(native, false), 0);
        }
        if (c.server)
            setenv("PULSE_SERVER", c.server, 1);
        else
            unsetenv("PULSE_SERVER");
        EXPECT_EQ(soundinputavailable(), c.offered);
    }
    // The runtime folder's own server, listening.
    unsetenv("PULSE_SERVER");
    unlink(native.c_str());
    const int own = unixsocket(native, true);
    ASSERT_GT(own, 0);
    EXPECT_EQ(soundinputavailable(), 1);
    close(own);
    close(listening);
    if (wasruntime)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

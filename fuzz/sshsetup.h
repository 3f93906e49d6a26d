// What the SSH fuzz targets share: a session on a discarded wire whose
// dialogs answer themselves, and the server's bytes fed in chunks with a key
// typed between them.
#pragma once
#include "nodialogs.h"
#include "core/session.h"
#include "dialogs/dialogs.h"
#include "ssh/ssh.h"
#include "ssh/sshsession.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void sshfuzzdiscard(const uint8_t*, size_t) { }

inline int32_t sshfuzzpassword(const char*, char* user, char* pw)
{
    std::snprintf(user, 256, "fuzz");
    std::snprintf(pw, 256, "secret");
    return 0;
}

inline int32_t sshfuzzhostkey(int16_t, const char*)
{
    return 1; // accepted for this connection only: nothing is written
}

// For LLVMFuzzerInitialize: nothing reaches a wire or waits for a person.
inline void sshfuzzinit()
{
    answerdialogsbydefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ssh_rawsendhook = sshfuzzdiscard;
    queryuserpassword_script = sshfuzzpassword;
    queryhostkey_script = sshfuzzhostkey;
}

// A connected SSH session of user "fuzz" in *s, made the current one; its engine's record.
inline SshSessionRecord* sshfuzzsession(SessionRecord* s, bool compression)
{
    emdp = s;
    s->kind = kConnSsh;
    s->connected = 1;
    std::snprintf(s->settings.username, sizeof s->settings.username, "fuzz");
    s->settings.sshcompression = compression;
    if (ssh_init(s) != 0)
        abort();
    return sshdp;
}

// The server's bytes in chunks; after each, a key typed as the action pump
// would hand it over, while `typing` says the session takes keys.
inline void sshfuzzfeed(SshSessionRecord* ssh, const uint8_t* data, size_t size, size_t chunk,
                        bool (*typing)(const SshSessionRecord*))
{
    for (size_t at = 0; at < size && !ssh->closing; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        ssh_gotdata(data + at, n);
        if (!ssh->closing && typing(ssh)) {
            ssh_put('k');
            ssh_ex();
        }
    }
}

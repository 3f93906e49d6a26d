// The version tests' shared set-up: notices recorded instead of shown, and the
// settings a check starts from (new releases asked for, betas not; release 11
// and beta 5 acknowledged), put back afterwards.
#pragma once
#include "config/globalconfig.h"
#include "config/versioncheck.h"

#include <string>
#include <vector>

namespace versiontest {

inline std::vector<std::string>& notices()
{
    static std::vector<std::string> n;
    return n;
}

inline int32_t recordnotice(const char* message)
{
    notices().emplace_back(message);
    return 0;
}

struct NoticeRecorder {
    int32_t (*saved)(const char*) = nullptr;

    void start()
    {
        notices().clear();
        saved = versionannounced;
        versionannounced = recordnotice;
        notifynewquorversion = 1;
        notifybetaquorversion = 0;
        newquorversion = 11;
        betaquorversion = 5;
    }
    // Ends the connection the test used and puts the settings back.
    void stop(TcpHelperConnection* c)
    {
        tcpconn_reset(c);
        notifynewquorversion = notifybetaquorversion = 0;
        versionannounced = saved;
    }
};

} // namespace versiontest

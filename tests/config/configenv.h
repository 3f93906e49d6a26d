// A private home for the settings tests: XDG folders in a temporary folder,
// the application's resource file open, the program's config globals reset.
#pragma once
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "platform/resources.h"
#include "support/peers.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

class ConfigEnv : public ::testing::Test {
protected:
    testpeers::TempDir home;
    std::string config, documents, app;

    void SetUp() override;
    void TearDown() override;

    // Runs the start-up steps of the settings store, as the program does.
    void start();
    // Closes everything a start opened and forgets the config globals.
    void stop();
    // Closes a session as its window's close does: the window, then the record.
    static void closesession(SessionRecord* s);

    int32_t dirid(const std::string& path) { return folderidforpath(path); }
    std::string prefsfolder() const { return config + "/Quorvel Preferences"; }
    std::string settingspath() const { return prefsfolder() + "/Quorvel Settings"; }
    // Creates a document with the given resources (type, id, bytes).
    struct Res {
        const char* type;
        int16_t id;
        std::string data;
    };
    FileSpec makedoc(const std::string& folder, const char* name, const std::vector<Res>& resources);
    // The resources of a file's fork as (type, id) pairs.
    std::vector<std::pair<ResType, int16_t>> forkresources(const FileSpec& spec);
    // Points the current session at a document.
    void usedoc(SessionRecord* s, const FileSpec& spec);
};

inline unsigned modeof(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline ResType rtype(const char* s)
{
    return typecode(s);
}

// A file open read-only refuses a new resource.
bool readonly(int16_t ref);

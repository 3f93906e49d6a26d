// A private home for the transfer tests: the settings store started, the
// current session's download folder a fresh folder, decoding on.
#pragma once
#include "config/configenv.h"
#include "platform/files.h"
#include "support/pstr.h"

#include <fstream>
#include <sstream>
#include <string>

class TransferEnv : public ConfigEnv {
protected:
    std::string down;
    void SetUp() override
    {
        ConfigEnv::SetUp();
        start();
        down = home.path + "/downloads";
        mkdir(down.c_str(), 0755);
        emdp->settings.downvref = kMainVolume;
        emdp->settings.downdirid = folderidforpath(down);
        emdp->settings.autodecode = 1;
        emdp->settings.autounstuff = 0;
    }
    FileSpec spec(const std::string& name) const
    {
        FileSpec s;
        s.vref = kMainVolume;
        s.parid = folderidforpath(down);
        PStr p(name);
        std::memcpy(s.name, p.b, size_t(p.b[0]) + 1);
        return s;
    }
    // Makes a file of the download folder with its forks and Finder info.
    void makefile(const std::string& name, const std::string& data, const std::string& rsrc, OSType type,
                  OSType creator, uint16_t flags = 0)
    {
        std::ofstream(down + "/" + name, std::ios::binary) << data;
        FinderInfo fi;
        fi.type = type;
        fi.creator = creator;
        fi.flags = flags;
        fi.created = 0xB0000000u;
        fi.modified = 0xB0001000u;
        ASSERT_EQ(setfinderinfo(spec(name), fi), noErr);
        if (!rsrc.empty()) {
            ASSERT_EQ(writeresourcefork(spec(name), rsrc), noErr);
        }
    }
    static std::string slurp(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string data(const std::string& name) const { return slurp(down + "/" + name); }
    std::string rsrc(const std::string& name) const
    {
        std::string r;
        readresourcefork(spec(name), &r);
        return r;
    }
    FinderInfo finder(const std::string& name) const
    {
        FinderInfo fi;
        getfinderinfo(spec(name), &fi);
        return fi;
    }
    bool exists(const std::string& name) const { return fsspecexists(spec(name)); }
};

// Bytes of a pattern that never repeats for long (runs are tested on their own).
inline std::string patternbytes(size_t n, uint32_t seed = 1)
{
    std::string s(n, '\0');
    for (size_t k = 0; k < n; k++) {
        seed = seed * 1103515245u + 12345u;
        s[k] = char(seed >> 16);
    }
    return s;
}

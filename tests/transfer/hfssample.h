// A file made on an HFS volume by hfsutils, and the MacBinary and BinHex
// streams hfsutils makes of it: what a host holds for a Macintosh.  With
// the type and creator a finished download was given.
#pragma once
#include "platform/files.h"
#include "support/randombytes.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hfssample {

struct Sample {
    std::string data, macbinary, binhex; // data fork "Sample", type Abcd, creator Wxyz
};

inline std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Made in `work` (hfsutils keep their current volume in $HOME); false when hfsutils failed.
inline bool make(const std::string& work, Sample* out)
{
    out->data = randombytes(3000, 31) + "\r\nend";
    std::ofstream(work + "/raw", std::ios::binary) << out->data;
    const std::string cmd = "cd '" + work + "' && export HOME='" + work +
        "' && dd if=/dev/zero of=disk.hfs bs=1k count=2048 2>/dev/null && "
        "hformat -l Host disk.hfs >/dev/null && hmount disk.hfs >/dev/null && "
        "hcopy -r raw :Sample && hattrib -t Abcd -c Wxyz :Sample && "
        "hcopy -m :Sample sample.bin && hcopy -b :Sample sample.hqx && humount >/dev/null";
    const int rc = std::system(cmd.c_str());
    out->macbinary = slurp(work + "/sample.bin");
    out->binhex = slurp(work + "/sample.hqx");
    return rc == 0 && out->macbinary.size() > 128 && !out->binhex.empty();
}

inline FinderInfo finderof(const std::string& path)
{
    FileSpec spec;
    FinderInfo fi;
    if (fsspecfrompath(path, &spec) != noErr || getfinderinfo(spec, &fi) != noErr)
        return FinderInfo{};
    return fi;
}

} // namespace hfssample

// quorvel-rc: compiles the text sources of the application's resources into a resource file.
//   quorvel-rc -o OUT SRC...   compile (OUT is written only when every source compiles)
//   quorvel-rc --list FILE     list the resources of a resource file
#include "tools/rc/rc.h"

#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: quorvel-rc -o OUT SRC...\n       quorvel-rc --list FILE\n");
    return 2;
}

int listfile(const char* path)
{
    std::string bytes;
    ResourceMapImage image;
    OSErr err = readwholefile(path, &bytes);
    if (err == noErr)
        err = resparsemap(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image);
    if (err != noErr) {
        std::fprintf(stderr, "%s: not a readable resource file (error %d)\n", path, err);
        return 1;
    }
    std::fputs(rclisting(image).c_str(), stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const char* out = nullptr;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--list"))
            return i + 2 == argc ? listfile(argv[i + 1]) : usage();
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            out = argv[++i];
        else if (argv[i][0] == '-')
            return usage();
        else
            sources.push_back(argv[i]);
    }
    if (!out)
        return usage();
    ResourceMapImage image;
    std::string errors;
    bool ok = true;
    for (const std::string& src : sources)
        ok &= rccompilefile(src, &image, &errors);
    if (!ok) {
        std::fputs(errors.c_str(), stderr);
        return 1;
    }
    std::string bytes;
    OSErr err = resbuildmap(image, &bytes);
    if (err == noErr)
        err = writewholefile(out, bytes, 0644);
    if (err != noErr) {
        std::fprintf(stderr, "%s: cannot write the resource file (error %d)\n", out, err);
        return 1;
    }
    return 0;
}

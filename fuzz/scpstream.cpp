// The SCP engines against a hostile peer: no overrun, no hang, and nothing
// written outside the target folder.  The first byte picks the direction and
// the options; the input up to its first line feed is the echo of the typed
// command, a silence follows it, and the rest is what the peer sends, cut
// into reads of varying size.
#include "transfer/scp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string outerpath, target, source;

struct Stream {
    const uint8_t* data;
    size_t size, at;
    bool silence; // the quiet after the echo is still to come
    size_t echoend;
};

int32_t streamrecv(void* ctx, uint8_t* into, int32_t room, int32_t)
{
    auto* s = static_cast<Stream*>(ctx);
    if (s->at == s->echoend && s->silence) {
        s->silence = false;
        return 0;
    }
    if (s->at >= s->size)
        return -1;
    size_t limit = s->at < s->echoend ? s->echoend : s->size;
    size_t n = std::min<size_t>({size_t(room), limit - s->at, size_t(1 + s->data[s->at] % 61)});
    std::memcpy(into, s->data + s->at, n);
    s->at += n;
    return int32_t(n);
}

int32_t streamsend(void*, const uint8_t*, size_t)
{
    return 0;
}

void streamshow(void*, const uint8_t*, size_t) { }

void setup()
{
    char dir[] = "/tmp/quorvel-fuzz-scp-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    outerpath = dir;
    target = outerpath + "/target";
    source = outerpath + "/source";
    mkdir(source.c_str(), 0755);
    std::ofstream(source + "/a", std::ios::binary) << "abc";
    std::ofstream(source + "/b b", std::ios::binary) << std::string(5000, 'b');
    mkdir((source + "/sub").c_str(), 0700);
    std::ofstream(source + "/sub/c", std::ios::binary) << "c";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (outerpath.empty())
        setup();
    std::filesystem::remove_all(target);
    mkdir(target.c_str(), 0755);

    const uint8_t choice = data[0];
    Stream in{data + 1, size - 1, 0, true, 0};
    const void* nl = std::memchr(in.data, '\n', in.size);
    in.echoend = nl ? size_t(static_cast<const uint8_t*>(nl) - in.data) + 1 : in.size;

    ScpEngine e;
    e.ch = {streamrecv, streamsend, streamshow, nullptr, nullptr, &in};
    e.recursive = (choice >> 1) & 1;
    e.writemode = uint16_t(((choice >> 2) & 3) % 3);
    e.ascii = (choice >> 4) & 1;
    e.accept = (choice >> 5) & 1 ? "a*" : "";
    e.readlimit = 10;
    e.quiet = 1;
    e.startwait = 10;
    if (choice & 1)
        scprunreceive(&e, target);
    else
        scprunsend(&e, source, (choice >> 6) & 1 ? "a" : "");

    // Only the target and the files sent are there.
    for (const auto& entry : std::filesystem::directory_iterator(outerpath)) {
        std::string name = entry.path().filename().string();
        if (name != "target" && name != "source")
            abort();
    }
    return 0;
}

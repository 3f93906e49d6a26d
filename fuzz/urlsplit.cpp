// libFuzzer target: URLs split into a session's kind, name, host and port,
// and the "key=value" lines of imported documents.
#include "app/import.h"
#include "config/urls.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UrlRequest u;
    const char* why = nullptr;
    if (gurlsplit(reinterpret_cast<const char*>(data), size, &u, &why)) {
        if (u.name.size() > 24 || u.host.size() > 99 || u.port.size() > 5)
            abort();
    } else if (!why) {
        abort();
    }
    ImportLine l;
    std::string line(reinterpret_cast<const char*>(data), size);
    if (splitimportline(line, &l) && (l.key.empty() || l.key.size() > line.size()))
        abort();
    if (importsessionname(line, ':').size() > 25)
        abort();
    return 0;
}

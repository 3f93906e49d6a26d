// A saved TN3270 session document for the journeys: a telnet session that
// offers only the 3270 terminal type, to 127.0.0.1:port.
#pragma once
#include "app/connect_fixture.h"
#include "app/sessiondocument.h"

#include <functional>
#include <string>

namespace journeyhelpers {

// Hercules's console resets a client that offers NAWS before answering its
// own questions, so the session offers nothing.  `more` changes further
// settings; a non-empty `folder` becomes the session's download folder.
inline bool write3270document(const std::string& path, int port,
                              const std::function<void(SessionSettings&)>& more = nullptr,
                              const std::string& folder = "")
{
    if (!writesessiondocument(path, [&](SessionSettings& c) {
            c.oconntype = 1;
            for (auto& b : c.termtypesbarred)
                b = 1;
            c.termtypesbarred[1] = 0;
            c.offernaws = 0;
            c.ibm_extended = 0;
            c.ibm_keymode = 1;
            if (more)
                more(c);
        }))
        return false;
    FileSpec spec;
    fsspecfrompath(path, &spec);
    int16_t ref = fspopenresfile(spec, fsRdWrPerm);
    if (ref == kResClosed)
        return false;
    int16_t was = curresfile();
    useresfile(ref);
    const std::string host = "127.0.0.1 " + std::to_string(port);
    Handle h = newhandlefrom(host.c_str(), host.size() + 1);
    static const uint8_t noname[1] = {0};
    addresource(h, fourcc("LHST"), 0, noname);
    bool ok = reserror() == noErr;
    if (ok && !folder.empty() && folder.size() < 200) {
        // "Volume:folder:folder:", the volume being the root.
        std::string path = "Root:";
        for (size_t at = 1; at < folder.size();) {
            size_t next = folder.find('/', at);
            if (next == std::string::npos)
                next = folder.size();
            path += folder.substr(at, next - at) + ":";
            at = next + 1;
        }
        std::string p(1, char(path.size()));
        p += path;
        Handle f = newhandlefrom(p.data(), p.size());
        addresource(f, fourcc("str "), 128, noname);
        ok = reserror() == noErr;
    }
    closeresfile(ref);
    useresfile(was);
    return ok;
}

} // namespace journeyhelpers

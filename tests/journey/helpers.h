// What the journeys of this folder share beyond the harness: files read
// back, windows looked for, a shell opened from the File menu.
#pragma once
#include "support/journey.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace journeyhelpers {

inline std::string filetext(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string titleof(const std::string& id)
{
    return journey::run({"xdotool", "getwindowname", id}, 10).out;
}

// A URL's question (open a session to this host?): the newest of two or
// more visible windows titled "Quorvel" (the application window is the
// other), or an empty window.
inline journey::Window urlquestion()
{
    journey::Run r = journey::run({"xdotool", "search", "--onlyvisible", "--name", "^Quorvel$"}, 10);
    std::istringstream in(r.out);
    std::vector<unsigned long> ids;
    for (unsigned long id; in >> id;)
        ids.push_back(id);
    journey::Window w;
    if (ids.size() >= 2)
        w.id = std::to_string(*std::max_element(ids.begin(), ids.end()));
    return w;
}

// File > New > Shell from the application window; the shell's window once it
// comes to the front (not `other`, a window of another program), or an empty one.
inline journey::Window newshell(const journey::Window& other = journey::Window{})
{
    journey::Window appwin = journey::findwindow("Quorvel", 60);
    std::string why;
    EXPECT_TRUE(appwin.ok()) << journey::windowtitles();
    if (!appwin.ok() || !journey::menupick(appwin, {"File", "New", "Shell"}, &why)) {
        ADD_FAILURE() << why;
        return journey::Window{};
    }
    journey::Window shell;
    if (!journey::waituntil(30, [&] {
            shell = journey::activewindow();
            return shell.ok() && shell.id != appwin.id && shell.id != other.id && shell.width > 300;
        }))
        ADD_FAILURE() << "no shell window came to the front: " << journey::windowtitles();
    return shell;
}

} // namespace journeyhelpers

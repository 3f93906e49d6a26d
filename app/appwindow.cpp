// The application's own window, with the menu bar and how to start a session, and
// the documents named on the command line.
#include "app/documents.h"
#include "app/appleevents.h"
#include "config/sessionconfig.h"
#include "config/strings.h"
#include "core/eventstate.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "menus/quit.h"
#include "app/appwindow.h"
#include "terminal/activate.h"
#include "dialogs/dialogs.h"
#include "platform/qd.h"
#include "platform/windows.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static WindowPtr appwindow;
constexpr int16_t kAppWindowWidth = 560, kAppWindowHeight = 150;

void showappwindow()
{
    if (!appwindow) {
        Rect b, a;
        getscreenbounds(0, &b, &a);
        // Wide enough for the whole menu bar and the hints.
        Rect r{int16_t(a.top + 80), int16_t(a.left + 80), int16_t(a.top + 80 + kAppWindowHeight),
               int16_t(a.left + 80 + kAppWindowWidth)};
        appwindow = newwindow(&r, "Quorvel", kAppWindowKind, false, true, nullptr);
    }
    if (appwindow && !iswindowvisible(appwindow))
        showwindow(appwindow);
}

void hideappwindow()
{
    if (appwindow)
        hidewindow(appwindow);
}

void requestquit()
{
    // As File > Quit: sessions still open are asked about, unless Option is held.
    quitquor(int16_t(!(myEvent.modifiers & optionKey)));
    if (appclosing)
        cu_exit(0);
}

int32_t openlaunchdocuments(int argc, char** argv)
{
    int opened = 0;
    for (int i = 1; i < argc; i++) {
        if (!argv[i] || argv[i][0] == '-')
            continue;
        if (launchargisurl(argv[i])) { // opened as a "GURL" event
            opened++;
            continue;
        }
        char* full = realpath(argv[i], nullptr);
        std::string path = full ? full : argv[i];
        std::free(full);
        // An imported document that names no host opens nothing: the
        // application window then stays, so the program is never invisible.
        const int16_t before = conncount;
        if (openhandeddocument(path.c_str()) == 0 && conncount > before)
            opened++;
    }
    if (!opened)
        showappwindow();
    return opened;
}

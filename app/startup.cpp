// Start-up in its fixed order and the main loop's passes.
#include "app/startup.h"

#include "actions/actions.h"
#include "app/appwindow.h"
#include "app/eventloop.h"
#include "app/appleevents.h"
#include "app/ioservice.h"
#include "config/fonts.h"
#include "config/globalconfig.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "config/strings.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "core/timer.h"
#include "core/toolbox.h"
#include "dialogs/dialogs.h"
#include "dialogs/items.h"
#include "menus/menus.h"
#include "net/serial.h"
#include "config/versioncheck.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "ssh/ssh.h"
#include "telnet/authmodules.h"
#include "telnet/telnet.h"
#include "terminal/paint.h"
#include "terminal/terminal.h"
#include "terminal/vtservices.h"
#include "textwin/textwin.h"
#include "tn3270/tn3270.h"
#include "transfer/transfer.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

// Brings the program up in a fixed order and then repeats one pass until something calls cu_exit.
// quorvel_main runs quorvel_startup, opens the documents named at launch and enters run, which
// loops over runpass and does not return. Start-up also runs the launch macro, through
// openlaunchres, once the settings, menus and event handlers are in place. Later steps rely on
// earlier ones, such as the messages and menus on the application's resource file, so the order
// matters.
static std::string executablefolder()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string p(buf);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Qt keeps the count it is given for the life of the application, so it
// gets one that outlives start-up (and drops its own options from argv).
static int qtargc;

// Returns 0 when the main loop may start and -1 when it may not; a launch handed to a running copy
// ends inside it.
int32_t quorvel_startup(int argc, char** argv)
{
    qtargc = argc;
    platforminit(&qtargc, argv);
    installquitsignals();
    // A running Quorvel takes this launch's documents and URLs; this one ends.
    int handedstatus = 0;
    if (aelaunch(qtargc, argv, &handedstatus) == 1)
        cu_exit(handedstatus);
    tk_cur = 2;
    uppinit();
    macClassicX();
    serialinit();
    macinit();
    InstallDragHandlers(0);
    if (!logdatahandle)
        logdatahandle = newhandle(0);

    std::string exe = executablefolder();
    appvol = kMainVolume;
    appdir = folderidforpath(exe);
    appvolhome = kMainVolume;
    appdirhome = appdir;

    std::string rsrc = applicationresourcepath();
    appresfid = openresfilepath(rsrc, fsRdPerm);
    if (appresfid == -1) {
        std::fprintf(stderr, "Quorvel: cannot open the application resources %s\n", rsrc.c_str());
        return -1;
    }
    fsspecfrompath(rsrc, &appresfsp);
    std::string rsrcfolder = rsrc.substr(0, rsrc.rfind('/') == std::string::npos ? 0 : rsrc.rfind('/'));
    // The file's presence beside the resources is enough to turn the version check off; its
    // content is not read.
    getversiondisabled = access((rsrcfolder + "/GetVersionDisabled").c_str(), F_OK) == 0;

    copynotice();
    openfonts();
    globalconfig();
    installappleevents();
    setupapplemenu();

    if (scrinit() != 0 || md_init() != 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%s", generalmessage(228));
        error(text);
        return -1;
    }
    tn_init();
    ibm_init();
    setupmenu();
    ICconfig();
    enableitem(4, 2); // the file-types table can be edited now

    authOK = encryptOK = 1;
    // Here zero is the failing result, unlike scrinit and md_init above; start-up goes on with
    // both features off.
    if (auth_encrypt_init() == 0)
        authOK = encryptOK = 0;

    eventinit();

    struct sigaction sa { };
    // With SIGPIPE ignored, a write to a connection the other end has closed returns an error
    // instead of ending the program.
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);

    openconfiguration();
    keyxinit(1); // the program's key macros, from the settings file now current
    enableautoalias(drawantialias);

    builddocmenu();
    buildhelpmenu();
    buildsessionmenu();
    buildcertificates();
    splashwindclose();

    if (queryexportwarning() != 0)
        return -1;

    InstallEventHandlers();
    openlaunchres();

    // This only starts the check; pollversioncheck moves it on in each pass, so start-up does not
    // wait for the answer.
    if (!getversiondisabled && (notifynewquorversion || notifybetaquorversion) && webversionhost()[0])
        tcpopenconn(webversionhost(), webversiondata());

    random_init();
    Time = getdatetime();
    return 0;
}

void quorvel_main(int argc, char** argv)
{
    // A quit asked for while start-up waited (in a dialog) is a clean quit.
    if (quorvel_startup(argc, argv) != 0)
        cu_exit(quitrequested() ? 0 : -1);
    (void)argc;
    // qtargc is passed because Qt has taken its own options out of argv, and argc would still
    // count them.
    openlaunchdocuments(qtargc, argv);
    run();
}

// Received data is handled before the screen is serviced, so its effects can be painted in the
// same pass; events and queued Actions come last.
void runpass()
{
    if (run_zmodem)
        zmodem_service();
    io_service();
    screen_service();
    pollversioncheck();
    tm_main();
    user_act(0);
    token_service();
}

void run()
{
    // idlesleepticks reads this flag: once it is set, an idle wait outside a nested pass is no
    // longer cut to a second.
    inmainloop = 1;
    user_act(0);
    token_service();
    for (;;)
        runpass();
}

// ---- the launch macro ----

int32_t openlaunchres()
{
    buildmacromenu();
    if (emdp && opensettings() == 0)
        getconfig(0);
    closesettings();
    // Passing 0 keeps the release of this start-up session from quitting the program when
    // quitonclose is set.
    if (emdp)
        releaseconn(emdp, 0);
    dolaunchmacro();
    return 0;
}

void dolaunchmacro()
{
    if (!launchmacro)
        return;
    size_t size = gethandlesize(launchmacro);
    hlock(launchmacro);
    const uint8_t* p = hptr(launchmacro);
    // Pairs of bytes follow a 4-byte head: a size of 10 gives 3 pairs, at offsets 4, 6 and 8, and
    // an odd last byte is ignored. The test keeps a shorter handle from wrapping the unsigned
    // subtraction.
    size_t n = size >= 4 ? (size - 4) / 2 : 0;
    for (size_t i = 0; i < n; i++)
        putaction(p[4 + 2 * i], p[5 + 2 * i]);
    hunlock(launchmacro);
    disposehandle(launchmacro);
    // Clearing the handle makes the macro run once; a later call returns at the top.
    launchmacro = nullptr;
    tokenclassdisable(45);
    token_service();
}

// The menus following the program's state, headless: the folder menus, the
// enabling and marks in each state of a session, the Window menu's entries,
// marks, pop-up and Command-1..9, the connection and emulation menus, the
// font and character-set menus, and the guards on documents and typed text.
#include "app/documents.h"
#include "menus/menus.h"

#include "actions/actions.h"
#include "config/globalconfig.h"
#include "config/passwords.h"
#include "menus/quit.h"
#include "config/sessionconfig.h"
#include "config/settingsfile.h"
#include "core/eventstate.h"
#include "app/startup.h"
#include "core/mainloop.h"
#include "net/serial.h"
#include "config/fonts.h"
#include "config/strings.h"
#include "app/eventloop.h"
#include "tn3270/tn3270.h"
#include "core/session.h"
#include "net/shell.h"
#include "dialogs/answerhook.h"
#include "dialogs/dialogs.h"
#include "platform/controlrecord.h"
#include "platform/controls.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "platform/navigation.h"
#include "net/socket.h"
#include "platform/qd.h"
#include "support/peers.h"
#include "terminal/chrome.h"
#include "app/sessiondocument.h"
#include "core/termstate.h"
#include "terminal/keyout.h"

#include <QFileDialog>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Turns the Pascal string of an item into a std::string, taking the length from byte 0 and the
// characters from byte 1 on.
std::string text(MenuHandle m, int16_t item)
{
    Str255 t;
    getmenuitemtext(m, item, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

// Item numbers start at 1. A separator is listed as "-" whatever its text, and a null menu gives
// an empty list, so whole menus can be compared in one step.
std::vector<std::string> items(MenuHandle m)
{
    std::vector<std::string> out;
    for (int16_t i = 1; m && i <= countmenuitems(m); i++)
        out.push_back(ismenuitemseparator(m, i) ? "-" : text(m, i));
    return out;
}

// Gives the ids in the order the bar reports them, so that the places of two menus can be compared
// as well as their presence.
std::vector<int16_t> bar()
{
    int16_t ids[40];
    int16_t n = getmenubarids(ids, 40);
    return std::vector<int16_t>(ids, ids + n);
}

bool inbar(int16_t id)
{
    return ismenuinbar(id);
}

// An item counts as enabled when neither it nor its menu is disabled.
bool enabled(int16_t index, int16_t item)
{
    MenuHandle m = menu[index];
    // Passing item 0 asks about the menu alone, which is how whole menus are checked below. A null
    // handle counts as disabled, so the call can be made before knowing that the menu exists.
    return m && ismenuitemenabled(m, 0) && (item == 0 || ismenuitemenabled(m, item));
}

// The questions the program asks, answered by name from a table.
struct Answers {
    std::vector<std::pair<std::string, int32_t>> given; // name, answer
    std::vector<std::string> asked;                     // name: prompt
    // The hook is a plain function pointer without a context argument, so the live object is
    // reached through this static. One object at a time may exist: the destructor clears both
    // pointers, and an outer object would be left without its hook.
    static inline Answers* now = nullptr;
    static int32_t hook(const char* name, const char* prompt, char*, size_t)
    {
        // The question is recorded before the lookup, so one without a prepared answer still shows
        // up in asked. The first entry with a matching name decides, and a name that is not in the
        // table is answered 0.
        now->asked.push_back(std::string(name) + ": " + prompt);
        for (auto& g : now->given)
            if (g.first == name)
                return g.second;
        return 0;
    }
    Answers() { now = this, dialoganswerhook = hook; }
    // The hook is taken away before the pointer it uses is cleared, so that it can't be called
    // with now already null.
    ~Answers() { dialoganswerhook = nullptr, now = nullptr; }
};

// Starts the whole program on an empty temporary home for each test and closes the sessions
// afterwards. Tests use open to get a session, change its record directly, and then call menucheck
// or a menu command to see the menus follow.
struct MenuState : ::testing::Test {
    testpeers::TempDir dir;
    std::string docs, sharedsessions, usersessions;

    void SetUp() override
    {
        // The three variables must be set before quorvel_startup, which finds the user's folders
        // from them. Set later, the program would already have settled on the real home folder.
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (dir.path + "/Documents").c_str(), 1);
        std::string mk = "mkdir -p '" + dir.path + "/Documents' '" + dir.path + "/Elsewhere'";
        ASSERT_EQ(std::system(mk.c_str()), 0);
        // The argument array is static and writable, as the arguments of main are, and it outlives
        // the startup call in case pointers into it are kept.
        static char arg0[] = "quorvel";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        docs = dir.path + "/Documents/Quorvel";
        sharedsessions = docs + "/Sessions";
        // The two Sessions folders lie apart: the shared one is under Documents, the user's own
        // one is in the preferences folder under the configuration folder. Tests pick between them
        // to tell the two parts of the menus apart.
        usersessions = dir.path + "/config/Quorvel Preferences/Sessions";
    }
    void TearDown() override
    {
        dialoganswerhook = nullptr;
        // Closes from the end of the list and reads conncount again on every turn. The loop also
        // stops at connavailable, which is set once the last session is gone, and the guard ends
        // it after 300 turns if a window refuses to close.
        for (int guard = 0; guard < 300 && conncount > 0 && !connavailable; guard++) {
            SessionRecord* s = conns[conncount - 1];
            // Tests leave these states set by hand with no connection behind them. They are
            // cleared first so that the window closes as that of an unconnected session.
            s->connected = 0;
            s->net.connecting = 0;
            closesessionwindow(s);
        }
    }
    // A local-shell document opened without connecting.
    SessionRecord* open(const std::string& name)
    {
        // The document goes into Elsewhere, which neither the Sessions menu nor the Documents menu
        // lists, so opening a session leaves the contents of both alone. The name also becomes the
        // title of its Window menu entry.
        std::string path = dir.path + "/Elsewhere/" + name;
        EXPECT_TRUE(writeshelldocument(path));
        EXPECT_EQ(opendocumentpath(path.c_str(), 0), 0);
        // Opening makes the new session the current one, so emdp is the session just made. Callers
        // must keep the pointer, because the next open moves emdp on.
        return emdp;
    }
    // Runs five passes of the event loop, so that work which a command leaves to later passes,
    // such as bringing a window to the front, is done before it is checked.
    void settle()
    {
        for (int i = 0; i < 5; i++)
            user_act(1);
    }
};

} // namespace

TEST_F(MenuState, TheSessionsAndDocumentsMenusListTheUsersFolders)
{
    ASSERT_TRUE(writeshelldocument(sharedsessions + "/Alpha"));
    // The dot file is a valid session document and notes.txt has an ordinary visible name, yet
    // neither is expected in the menu: one is left out for its name, the other for its contents.
    ASSERT_TRUE(writeshelldocument(sharedsessions + "/.Hidden"));
    ASSERT_TRUE(writeshelldocument(usersessions + "/Beta"));
    std::ofstream(sharedsessions + "/notes.txt") << "not a session";
    std::ofstream(docs + "/Readme.txt") << "a document";
    updatesessionmenu();
    updatedocmenu();

    std::string settings(reinterpret_cast<const char*>(setfile + 1), setfile[0]);
    // The menu reads from shared to private: the settings file, the shared entries, a separator,
    // then the user's entries. The count is the number of items up to and including the separator,
    // here 3, so Beta at item 4 is the first of the user's own.
    EXPECT_EQ(items(menu[23]), (std::vector<std::string>{settings, "Alpha", "-", "Beta"}));
    EXPECT_EQ(globsessionmenuitemcount, 3) << "the settings file, the shared entry and the separator";
    EXPECT_EQ(getmenuitemhierarchicalid(menu[1], 7), 151);
    EXPECT_EQ(items(menu[25]), (std::vector<std::string>{"Readme.txt", "-"}));
    // The same rule with one shared document and no folder of the user's: Readme.txt and the
    // separator make 2, and nothing follows them.
    EXPECT_EQ(globdocmenuitemcount, 2);
    EXPECT_EQ(getmenuitemhierarchicalid(menu[1], 6), 153);

    // Only other files in the shared folder: the separator still follows it.
    std::remove((sharedsessions + "/Alpha").c_str());
    std::remove((docs + "/Readme.txt").c_str());
    updatesessionmenu();
    updatedocmenu();
    EXPECT_EQ(items(menu[23]), (std::vector<std::string>{settings, "-", "Beta"}));
    ASSERT_EQ(countmenuitems(menu[25]), 1) << "an empty documents menu holds its placeholder";
    // The placeholder has to be disabled, since it stands for no document and a pick of it would
    // have nothing to open.
    EXPECT_FALSE(ismenuitemenabled(menu[25], 1));
}

namespace {

std::string navpick; // the file the chooser script picks
// Runs while the file dialog is up, selects navpick and closes the dialog as if the user had
// confirmed. The accept slot is protected in QFileDialog, so it is called by name through the
// meta-object system.
void picknavfile(void* qfiledialog, void*)
{
    auto* dlg = static_cast<QFileDialog*>(qfiledialog);
    dlg->selectFile(QString::fromStdString(navpick));
    QMetaObject::invokeMethod(dlg, "accept");
}

// Compares whole item texts, so "Saved 1" is not found in an item that merely contains it.
bool lists(MenuHandle m, const std::string& name)
{
    std::vector<std::string> all = items(m);
    return std::find(all.begin(), all.end(), name) != all.end();
}

} // namespace

// A session saved under a new name takes it as its window's title, and a
// document saved into the Sessions or Documents folder is in that folder's
// menu when the menus are next looked at: after the menu command that saved
// it, on the next pass of the loop, or as a menu opens.
TEST_F(MenuState, ASavedSessionIsTitledAndListedInItsFoldersMenu)
{
    // The folder's name is taken from the text of File item 6, so the path follows the wording of
    // the menu file and not a copy of it here.
    std::string userdocs = dir.path + "/config/Quorvel Preferences/" + text(menu[1], 6);
    ASSERT_EQ(std::system(("mkdir -p '" + userdocs + "'").c_str()), 0);
    updatedocmenu(); // the user's Documents folder is found as the menu is built
    SessionRecord* s = open("Unsaved");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->termwindow, nullptr);
    void* savedarg = nullptr;
    // The chooser script is global to the program. The script and its argument are kept and put
    // back at the end, or later tests would have their dialogs answered with navpick.
    NavScript saved = getnavscript(&savedarg);
    setnavscript(picknavfile, nullptr);
    // The three moments at which a saved file may first be noticed: within the menu command
    // itself, after some passes of the loop, and when the menus are consulted. The last two save
    // through saveconfig, which bypasses docommand.
    enum Look { command, pass, consult };
    struct Case {
        const char* what;
        std::string folder;
        int16_t index; // the menu that lists the folder; 0: none
        Look look;
    } cases[] = {
        {"into the Sessions folder by File > Save", usersessions, 23, command},
        {"into the shared Sessions folder, seen on a pass", sharedsessions, 23, pass},
        {"into the Documents folder, seen as a menu opens", userdocs, 25, consult},
        {"elsewhere", dir.path + "/Elsewhere", 0, command},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives every case a new name, "Saved 1" to "Saved 4". A repeated name would
        // be in the menu from the case before and would prove nothing.
        const std::string name = "Saved " + std::to_string(++n);
        navpick = c.folder + "/" + name;
        // Both lists are copied before the save, so that the case outside the listed folders can
        // show that nothing at all changed, beyond the new name being absent.
        const std::vector<std::string> sessionsbefore = items(menu[23]), docsbefore = items(menu[25]);
        getcontext(s);
        myEvent.modifiers = 0;
        if (c.look == command) {
            docommand((129 << 16) | 4);
        } else {
            // With 1 as the last argument the save goes through the chooser, which the script
            // answers with navpick. With 0, as further down, the session is written back to the
            // file it already has.
            ASSERT_EQ(saveconfig(s, fourcc("3278"), 1), 0) << c.what;
            if (c.look == pass)
                settle();
            else
                menusread();
        }
        char title[256];
        getwtitle(s->termwindow, title, sizeof title);
        // The session was opened without connecting, and its title stands in parentheses for that
        // reason. The menu entry is the bare name, so the first case gives the title "(Saved 1)"
        // and the item "Saved 1".
        EXPECT_EQ(std::string(title), "(" + name + ")") << c.what;
        EXPECT_EQ(lists(menu[23], name), c.index == 23) << c.what;
        EXPECT_EQ(lists(menu[25], name), c.index == 25) << c.what;
        if (c.index == 0) {
            EXPECT_EQ(items(menu[23]), sessionsbefore) << c.what;
            EXPECT_EQ(items(menu[25]), docsbefore) << c.what;
        }
    }
    // Saved again in the same place the title stays.
    setwtitle(s->termwindow, "kept");
    getcontext(s);
    ASSERT_EQ(saveconfig(s, fourcc("3278"), 0), 0);
    char title[256];
    getwtitle(s->termwindow, title, sizeof title);
    EXPECT_STREQ(title, "kept");
    setnavscript(saved, savedarg);
}

TEST_F(MenuState, EnablingAndMarksFollowTheSessionsState)
{
    SessionRecord* s = open("Stateful");
    ASSERT_NE(s, nullptr);
    // Each row gives the three inputs and what the menus must show for them. Reopening is offered
    // in the closed state alone, aborting as soon as a connection is under way, and closing once
    // it stands.
    struct State {
        const char* name;
        uint32_t connected;
        uint16_t connecting;
        uint16_t transfer;
        bool close, abort, reopen; // Window 1, 2, 3
        uint8_t mark;              // the session's Window entry
        bool send;                 // File Transfer's Send…
    } states[] = {
        {"closed", 0, 0, 0, false, false, true, noMark, false},
        {"connecting", 0, 1, 0, false, true, false, noMark, false},
        {"connected", 1, 0, 0, true, true, false, 0xA5, true},
        {"transfer running", 1, 0, 3, true, true, false, 0xA5, true},
    };
    for (const State& st : states) {
        // The states are written straight into the record, so no peer is needed. The menus are not
        // told of the change, and menucheck has to work everything out again from the record.
        s->connected = st.connected;
        s->net.connecting = st.connecting;
        s->transferrequest = st.transfer;
        menucheck(s);
        EXPECT_EQ(enabled(3, 1), st.close) << st.name;
        EXPECT_EQ(enabled(3, 2), st.abort) << st.name;
        EXPECT_EQ(enabled(3, 3), st.reopen) << st.name;
        // The Window menu has 12 fixed items and the sessions follow them, so the first session
        // opened has item 13.
        EXPECT_EQ(getitemmark(menu[3], 13), st.mark) << st.name;
        EXPECT_EQ(enabled(9, 12), st.send) << st.name;
        EXPECT_TRUE(enabled(9, 13) && enabled(9, 19)) << st.name << ": receiving, and sending by ZMODEM";
        // These File items need a session but not a connection, so they stay enabled through all
        // four states. With the last session closed, further down, 3, 4, 8, 14, 15, 18 and 19 of
        // them go off.
        for (int16_t item : {1, 2, 3, 4, 6, 7, 8, 14, 15, 18, 19})
            EXPECT_TRUE(enabled(1, item)) << st.name << " File " << item;
        EXPECT_TRUE(enabled(2, 4) && enabled(2, 5) && enabled(2, 7)) << st.name << ": copy, paste, select all";
        EXPECT_FALSE(enabled(2, 1)) << st.name << ": no undo in a terminal";
        EXPECT_FALSE(enabled(13, 15)) << st.name << ": typing the selection is for text windows";
        EXPECT_TRUE(enabled(13, 7)) << st.name;
        EXPECT_TRUE(enabled(8, 0)) << st.name << ": the ASCII menu";
        EXPECT_TRUE(enabled(5, 0)) << st.name << ": the Macros menu";
        EXPECT_TRUE(enabled(4, 5)) << st.name << ": the Font submenu";
    }
    // The record is put back to the closed state before the window closes, because no real
    // connection or transfer stands behind the values set above.
    s->connected = 0;
    s->net.connecting = 0;
    s->transferrequest = 0;

    // No session: only what needs none.
    closesessionwindow(s);
    ASSERT_TRUE(connavailable);
    for (int16_t item : {1, 2, 6, 7})
        EXPECT_TRUE(enabled(1, item)) << "File " << item;
    for (int16_t item : {3, 4, 8, 10, 11, 12, 13, 14, 15, 17, 18, 19})
        EXPECT_FALSE(enabled(1, item)) << "File " << item;
    // Item 0 checks the menu as a whole. Edit, Cursor and Window are disabled entirely without a
    // session, while the Macros menu stays usable.
    EXPECT_FALSE(enabled(2, 0));
    EXPECT_FALSE(enabled(13, 0));
    EXPECT_FALSE(enabled(3, 0));
    EXPECT_TRUE(enabled(5, 0));
    EXPECT_FALSE(enabled(4, 5)) << "no font to set";
}

TEST_F(MenuState, MarksOfTheSessionsChecksAndTexts)
{
    SessionRecord* s = open("Marks");
    struct Case {
        const char* name;
        // The setters are lambdas without captures, so they convert to plain function pointers and
        // can stand in a table.
        void (*set)(SessionRecord*);
        int16_t index, item;
        uint8_t mark;
    } cases[] = {
        {"table copy", [](SessionRecord* r) { r->settings.copymode = 1; }, 2, 8, checkMark},
        {"no table copy", [](SessionRecord* r) { r->settings.copymode = 0; }, 2, 8, noMark},
        {"scrollback", [](SessionRecord* r) { r->settings.scrollbackon = 1; }, 3, 5, checkMark},
        {"no scrollback", [](SessionRecord* r) { r->settings.scrollbackon = 0; }, 3, 5, noMark},
        {"key macros", [](SessionRecord* r) { r->settings.usekeymacros = 1; }, 5, 4, checkMark},
        {"capture to window", [](SessionRecord* r) { r->settings.capturetextwindow = 1; }, 2, 12, checkMark},
        {"logging", [](SessionRecord* r) { r->tw.sessionlogging = 1; }, 2, 12, '>'},
        {"MacBinary", [](SessionRecord* r) { r->settings.Binary = 1, r->settings.BinHex = 1; }, 9, 8, checkMark},
        {"BinHex only", [](SessionRecord* r) { r->settings.Binary = 0, r->settings.BinHex = 1; }, 9, 9, checkMark},
        {"no encoding", [](SessionRecord* r) { r->settings.Binary = 0, r->settings.BinHex = 0; }, 9, 7, checkMark},
        {"screen capture", [](SessionRecord* r) { r->settings.capturefile = 1; }, 1, 15, checkMark},
        {"printer capture", [](SessionRecord* r) { r->tw.printoutputtofile = 1; }, 1, 15, '>'},
        {"macros in the text window", [](SessionRecord* r) { r->menustate.textmacros = 1; }, 3, 6, '>'},
    };
    // The cases share one session and their settings add up, so the order counts. Logging is
    // checked with capture to the window still on, and expects '>' and not the check mark: logging
    // takes precedence. Printer capture over screen capture works the same way.
    for (const Case& c : cases) {
        c.set(s);
        menucheck(s);
        EXPECT_EQ(getitemmark(menu[c.index], c.item), c.mark) << c.name;
    }
    // These items show the present setting in their text instead of a mark. Both values of each
    // setting are run through, so a text that merely happened to be right at startup would fail in
    // one of the rows.
    struct Texts {
        uint16_t sendmode, echomode, binary;
        const char *send, *echo, *bin;
    } texts[] = {
        {1, 1, 0, "Send Each Key", "Local Echo", "Binary: Off"},
        {2, 2, 1, "Send Line by Line", "Remote Echo", "Binary: On"},
    };
    for (const Texts& t : texts) {
        s->settings.sendmode = t.sendmode;
        s->settings.echomode = t.echomode;
        s->settings.telnetbinary = t.binary;
        menucheck(s);
        EXPECT_EQ(text(menu[6], 4), t.send);
        EXPECT_EQ(text(menu[6], 5), t.echo);
        EXPECT_EQ(text(menu[6], 3), t.bin);
    }
}

// What the lower floors change without telling the menus shows as soon as
// a menu opens or a command key is looked up: the program's hook reads the
// key session's state then.
TEST_F(MenuState, TheMenusReadTheKeySessionsStateAsTheyAreConsulted)
{
    SessionRecord* s = open("Reading");
    ASSERT_NE(s, nullptr);
    keydp = s;
    menucheck(s);
    // Finds a size by its decimal text, since the item numbers depend on the menu's contents. It
    // returns 0 when the size is missing, which no real item can have, and the caller checks for
    // that.
    auto sizeitem = [](uint16_t size) -> int16_t {
        for (int16_t i = 1; i <= countmenuitems(menu[16]); i++)
            if (text(menu[16], i) == std::to_string(size))
                return i;
        return 0;
    };
    // Builds the expected text from the program's own messages: message 82 is the format and the
    // given message is the word put into it. The comparison thus follows the wording of the string
    // table.
    auto copyword = [](int16_t word) {
        char t[300];
        std::snprintf(t, sizeof t, generalmessage(82), generalmessage(word));
        return std::string(t);
    };
    // Each case has a setter that changes the state behind the menus' back and a check of what
    // must then be visible. They come mostly in pairs, on and then off, so a menu that stays stuck
    // in one state fails.
    struct Case {
        const char* name;
        void (*set)(SessionRecord*);
        bool (*shows)(SessionRecord*);
    } cases[] = {
        {"scrollback turned off", [](SessionRecord* r) { r->settings.scrollbackon = 0; },
         [](SessionRecord*) { return getitemmark(menu[3], 5) == noMark; }},
        {"scrollback turned on", [](SessionRecord* r) { r->settings.scrollbackon = 1; },
         [](SessionRecord*) { return getitemmark(menu[3], 5) == checkMark; }},
        {"recording", [](SessionRecord*) { tokenrecording = 1; },
         [](SessionRecord*) { return !enabled(5, 1) && enabled(5, 2); }},
        {"recording ended", [](SessionRecord*) { tokenrecording = 0; },
         [](SessionRecord*) { return enabled(5, 1) && !enabled(5, 2); }},
        {"a print job to end", [](SessionRecord* r) { r->printserial = 1; },
         [](SessionRecord*) { return enabled(1, 20); }},
        {"no print job", [](SessionRecord* r) { r->printserial = 0; }, [](SessionRecord*) { return !enabled(1, 20); }},
        {"the host echoes", [](SessionRecord* r) { r->settings.echomode = 2; },
         [](SessionRecord*) { return text(menu[6], 5) == "Remote Echo"; }},
        {"line by line", [](SessionRecord* r) { r->settings.sendmode = 2; },
         [](SessionRecord*) { return text(menu[6], 4) == "Send Line by Line"; }},
        {"binary", [](SessionRecord* r) { r->settings.telnetbinary = 1; },
         [](SessionRecord*) { return text(menu[6], 3) == "Binary: On"; }},
    };
    // The default is cleared so that the two print job cases depend on the session's own
    // printserial and not on a global setting.
    globalsettings.printserialdefault = 0;
    for (const Case& c : cases) {
        c.set(s);
        // The key belongs to no command, so the lookup finds nothing and returns 0. Its side
        // effect is what matters: it runs the hook, and menucheck is not called between the change
        // and the check.
        EXPECT_EQ(menukey(0x01), 0) << c.name;
        EXPECT_TRUE(c.shows(s)) << c.name;
    }

    // A selection made on the screen renames the copy items.
    EXPECT_EQ(text(menu[2], 11), copyword(75));
    // Marks columns 0 to 3 of row 0 as selected by writing the fields directly. The rows and
    // columns are set along with selpresent so that the selection has definite ends.
    s->term.sel.selpresent = 1;
    s->term.sel.selstartrow = s->term.sel.selendrow = 0;
    s->term.sel.selstartcol = 0;
    s->term.sel.selendcol = 3;
    menukey(0x01);
    EXPECT_EQ(text(menu[2], 11), copyword(77));
    s->term.sel.selpresent = 0;

    // The font size the window was zoomed to is the one checked.
    for (uint16_t size : {9, 12}) {
        int16_t item = sizeitem(size);
        ASSERT_GT(item, 0) << size;
        // The size is changed in the settings alone, as zooming would, without a pick from the
        // Size menu. The check mark must then be found on the item whose text is that size.
        s->settings.fontsize = size;
        menukey(0x01);
        EXPECT_EQ(getitemmark(menu[16], item), checkMark) << size;
    }
    // The fixture closes the session after the test, so the global pointer to it is cleared first
    // and can't outlive it.
    keydp = nullptr;
}

TEST_F(MenuState, ABarredItemStaysDisabledUntilTheBarsAreCleared)
{
    SessionRecord* s = open("Barred");
    // Bars item 4 of menu[1], and the italic style is the sign of the bar. An open session would
    // otherwise have this item enabled, so the check after menucheck shows that the bar wins over
    // the session's state.
    setitemitalic(1, 4);
    menucheck(s);
    EXPECT_FALSE(enabled(1, 4));
    reenablequor(1);
    EXPECT_FALSE(enabled(1, 4)) << "kept with its bar";
    EXPECT_TRUE(getitemstyle(menu[1], 4) & italic);
    // The argument decides what happens to the bars: 1 enables the items again but respects them,
    // 0 also removes the italic style. After 0 the item follows the session's state as before.
    reenablequor(0);
    EXPECT_TRUE(enabled(1, 4));
    EXPECT_FALSE(getitemstyle(menu[1], 4) & italic);
}

TEST_F(MenuState, WindowEntriesCommandKeysAndThePopUp)
{
    // The names are opened out of alphabetical order on purpose. The Window menu keeps the order
    // of opening, c, a, b, while the pop-up is sorted by title, so the two orders can be told
    // apart.
    SessionRecord* c = open("c");
    SessionRecord* a = open("a");
    SessionRecord* b = open("b");
    ASSERT_EQ(countmenuitems(menu[3]), 15);
    EXPECT_EQ(items(popupwindowmenu), (std::vector<std::string>{"a", "b", "c"}));
    struct Entry {
        int16_t item;
        const char* title;
        uint8_t key;
    } entries[] = {{13, "c", '1'}, {14, "a", '2'}, {15, "b", '3'}};
    for (const Entry& e : entries) {
        EXPECT_EQ(text(menu[3], e.item), e.title);
        EXPECT_EQ(getitemcmd(menu[3], e.item), e.key);
    }
    // Command-1..3 bring each session forward and make it current.
    for (auto [key, want] : {std::pair{'1', c}, std::pair{'3', b}, std::pair{'2', a}}) {
        int32_t cmd = menukeycommand(uint8_t(key));
        // The digit gives the item directly: '1' yields 12 + 1 = 13, the first entry after the 12
        // fixed items, and '3' yields 15.
        ASSERT_EQ(cmd, (131 << 16) | (12 + key - '0')) << key;
        myEvent.modifiers = 0;
        docommand(cmd);
        // The current session changes within the command, but the window order is checked after
        // some passes of the loop, because the window comes to the front there.
        EXPECT_EQ(emdp, want) << key;
        settle();
        EXPECT_EQ(frontwindow(), want->termwindow) << key;
    }
    // The slot of a closed window is reused, with its command key.
    closesessionwindow(a);
    // The entry of a closed window is disabled and stays in place. If it were removed, b would
    // move from item 15 to 14 and its key would change from Command-3 to Command-2 while its
    // window is open.
    EXPECT_FALSE(ismenuitemenabled(menu[3], 14));
    EXPECT_EQ(items(popupwindowmenu), (std::vector<std::string>{"b", "c"}));
    SessionRecord* d = open("d");
    // The count stays at 15 because d takes the free slot of a instead of a new one at the end,
    // and with it the key '2'.
    EXPECT_EQ(countmenuitems(menu[3]), 15);
    EXPECT_EQ(text(menu[3], 14), "d");
    EXPECT_EQ(getitemcmd(menu[3], 14), '2');
    EXPECT_TRUE(ismenuitemenabled(menu[3], 14));
    // Slots count from 0, so slot 1 is item 14, which now belongs to d. A slot without a window
    // gives null, as slot 7 does below.
    EXPECT_EQ(windmenutwp(1), d);
    EXPECT_EQ(items(popupwindowmenu), (std::vector<std::string>{"b", "c", "d"}));
    // The title is passed as a Pascal string, so "\001d" is the length 1 followed by the letter d.
    EXPECT_EQ(iswindmenutitle(reinterpret_cast<const uint8_t*>("\001d"), 0), 1);
    EXPECT_EQ(windmenutwp(7), nullptr);
    // Picking from the Window menu too; a retitled window moves in the pop-up.
    myEvent.modifiers = 0;
    docommand((131 << 16) | 13);
    EXPECT_EQ(emdp, c);
    setwtitle(c->termwindow, "(e)");
    // windmenutitle is called after setwtitle to bring the menus in line with the new title. The
    // Window menu keeps the entry in its slot, while in the sorted pop-up it moves from c's place
    // to the end, after d.
    windmenutitle(c->termwindow);
    EXPECT_EQ(text(menu[3], 13), "e") << "parentheses are not part of the entry";
    EXPECT_EQ(items(popupwindowmenu), (std::vector<std::string>{"b", "d", "e"}));
}

TEST_F(MenuState, TheWindowEntryShowsTheSessionsStateAndItsTarget)
{
    SessionRecord* s = open("Serial line");
    SessionRecord* other = open("Other");
    // The rows run through connected, waiting to reconnect and closed, for an expanded and then a
    // collapsed window. The last two use other kinds of connection with the marks of the earlier
    // rows: an expanded Telnet window is marked like a serial one, and a collapsed SSH window like
    // a shell.
    struct Case {
        uint16_t kind;
        uint16_t collapsed;
        uint32_t connected;
        uint16_t reconnect;
        uint8_t mark;
    } cases[] = {
        {kConnSerial, 0, 1, 0, 0xA5}, {kConnSerial, 0, 0, 1, 0xA0}, {kConnSerial, 0, 0, 0, noMark},
        {kConnShell, 1, 1, 0, 0xB1},  {kConnShell, 1, 0, 1, 0xE0},  {kConnShell, 1, 0, 0, '-'},
        {kConnTelnet, 0, 1, 0, 0xA5}, {kConnSsh, 1, 1, 0, 0xB1},
    };
    uint16_t kind = s->kind;
    for (const Case& c : cases) {
        s->kind = c.kind;
        s->collapsed = c.collapsed;
        s->connected = c.connected;
        s->reconnectpending = c.reconnect;
        updatewindmenumark(s);
        EXPECT_EQ(getitemmark(menu[3], 13), c.mark) << c.kind << " " << c.collapsed << c.connected << c.reconnect;
    }
    // The record is given its real kind back, since the document is a local shell and the rest of
    // the test and the closing of the window work on it as such.
    s->kind = kind;
    s->collapsed = 0;
    s->connected = 0;
    s->reconnectpending = 0;
    updatewindmenumark(s);

    // Shift-choosing another entry marks the key session's entry with its digit.
    getcontext(other);
    keydp = other;
    myEvent.modifiers = shiftKey;
    // Slot 0 is the entry of s, item 13, with the digit 1. The mark goes on the entry of other,
    // item 14, because it is other whose typing now goes to s, and '1' tells where.
    windmenuselect(0, shiftKey);
    EXPECT_EQ(other->target, s);
    EXPECT_EQ(getitemmark(menu[3], 14), '1');
    // Choosing its own slot makes the session its own target again, which is the neutral state:
    // target points to the session itself and is not null.
    windmenuselect(1, shiftKey);
    EXPECT_EQ(other->target, other);
    EXPECT_EQ(getitemmark(menu[3], 14), noMark) << "its own entry: the state mark again";
    myEvent.modifiers = 0;

    // A macro of the key session names its target by window title, then takes itself back.
    auto runmacro = [other](uint8_t value, const char* title) {
        getcontext(other);
        putaction('W', value);
        for (const char* p = title; *p; p++)
            putaction(' ', uint8_t(*p));
        if (*title)
            putaction(' ', 0); // the title's end
        token_service();
    };
    runmacro('>', "Serial line");
    EXPECT_EQ(other->target, s);
    EXPECT_EQ(getitemmark(menu[3], 14), '1') << "the target's entry digit";
    runmacro('}', "");
    EXPECT_EQ(other->target, other);
    EXPECT_EQ(getitemmark(menu[3], 14), noMark) << "itself again: the state mark";
}

TEST_F(MenuState, TheConnectionAndEmulationMenusFollowTheKeySession)
{
    SessionRecord* s = open("Kinds");
    // changed is what setmenuconn returns: 1 when the bar had to be altered. The rows depend on
    // their order. The second Telnet row gives 0 because its menu is already there, and the
    // edit-only row gives 0 because the shell before it had no connection menu either.
    struct Case {
        uint16_t kind;
        int32_t changed;
        std::vector<int16_t> shown, hidden;
    } cases[] = {
        {kConnTelnet, 1, {134}, {155, 135}},  {kConnTelnet, 0, {134}, {155, 135}},
        {kConnSsh, 1, {155}, {134, 135}},     {kConnSerial, 1, {135}, {134, 155}},
        {kConnShell, 1, {}, {134, 155, 135}}, {kConnEditOnly, 0, {}, {134, 155, 135}},
    };
    for (const Case& c : cases) {
        s->kind = c.kind;
        EXPECT_EQ(setmenuconn(s), c.changed) << c.kind;
        for (int16_t id : c.shown)
            EXPECT_TRUE(inbar(id)) << c.kind << " " << id;
        for (int16_t id : c.hidden)
            EXPECT_FALSE(inbar(id)) << c.kind << " " << id;
    }
    // Back to Telnet, so that the menu with the address items is in the bar for the checks of its
    // texts and of its place.
    s->kind = kConnTelnet;
    setmenuconn(s);

    // The address items keep their labels, the values after them; with no
    // host text the host item is its label alone, never an empty item.
    MenuHandle telnet = getmenuhandle(134);
    ASSERT_TRUE(telnet);
    // The flag is global, so its value is kept and put back after the address items have been
    // checked.
    uint16_t wasopen = macipopen;
    macipopen = 1;
    const uint8_t peer[4] = {192, 0, 2, 7};
    uint32_t peerword;
    // The address is copied byte by byte into the word, so 192 is first in memory whatever the
    // byte order of the machine. The address comes from a range reserved for documentation.
    std::memcpy(&peerword, peer, 4);
    for (int pass = 0; pass < 2; pass++) { // set twice: the label is not doubled
        setmenuaddresses(kConnTelnet, "host.example", peerword, 2323);
        EXPECT_EQ(text(telnet, 8), "Type Peer Address (192.0.2.7:2323)");
        EXPECT_EQ(text(telnet, 9), "Type Host Name (host.example)");
        // The machine's own address differs from one computer to the next, so only the label and
        // the opening parenthesis are compared.
        EXPECT_EQ(text(telnet, 7).rfind("Type My Address (", 0), 0u) << text(telnet, 7);
    }
    setmenuaddresses(kConnTelnet, "", peerword, 23);
    EXPECT_EQ(text(telnet, 9), "Type Host Name");
    macipopen = wasopen;

    std::vector<int16_t> order = bar();
    // Gives the place of a menu counted from 0 at the start of the bar, so a smaller number stands
    // further left.
    auto pos = [&](int16_t id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(pos(134), pos(136)) << "the connection menu sits before the ASCII menu";

    struct Keys {
        uint16_t keymode, five;
        int32_t changed;
        std::vector<int16_t> shown, hidden;
    } keys[] = {
        {1, 1, 1, {138, 152}, {136, 139}},
        {1, 0, 1, {138, 139}, {136, 152}},
        {1, 0, 0, {138, 139}, {136, 152}},
        {0, 0, 1, {136}, {138, 139, 152}},
    };
    for (const Keys& k : keys) {
        s->ibm_keymode = k.keymode;
        s->settings.ibm5250keymode = k.five;
        EXPECT_EQ(keymenus(s), k.changed) << k.keymode << k.five;
        for (int16_t id : k.shown)
            EXPECT_TRUE(inbar(id)) << k.keymode << k.five << " " << id;
        for (int16_t id : k.hidden)
            EXPECT_FALSE(inbar(id)) << k.keymode << k.five << " " << id;
    }
    s->kind = kConnShell;
}

TEST_F(MenuState, TheFontMenusSetTheKeySessionsFontsAndSizes)
{
    SessionRecord* s = open("Fonts");
    keydp = s;
    std::vector<std::string> fonts = items(menu[15]);
    auto it = std::find(fonts.begin(), fonts.end(), "DejaVu Sans Mono");
    ASSERT_NE(it, fonts.end()) << "the fixed-pitch families include the default one";
    EXPECT_EQ(std::find(fonts.begin(), fonts.end(), "DejaVu Sans"), fonts.end()) << "a proportional family";
    // The search gives an offset from 0, but menu items start at 1.
    int16_t item = int16_t(it - fonts.begin() + 1);

    // The screen font starts as a family other than the one to be picked. Otherwise the item would
    // be both screen and print font after the Option pick, and the '>' for print only could not be
    // seen.
    s->settings.screenfont = uint16_t(fontnumber("DejaVu Sans"));
    myEvent.modifiers = optionKey;
    // menufonts takes the menu id, while marks are read through the array index: 143 - 128 = 15.
    menufonts(143, item);
    char family[256];
    getfontfamily(int16_t(s->settings.printfont), family, sizeof family);
    EXPECT_STREQ(family, "DejaVu Sans Mono");
    EXPECT_EQ(getitemmark(menu[15], item), '>') << "Option sets the print font only";
    myEvent.modifiers = 0;
    // The same item without Option sets the screen font as well, and the mark changes from '>' to
    // the check mark.
    menufonts(143, item);
    getfontfamily(int16_t(s->settings.screenfont), family, sizeof family);
    EXPECT_STREQ(family, "DejaVu Sans Mono");
    EXPECT_EQ(getitemmark(menu[15], item), checkMark);

    // The items are relative to the present size. From 9, item 1 gives 10 and item 2 gives 8. At
    // 6, item 2 stays at 6, the lower limit, and Shift turns it round to give 7.
    struct Size {
        uint16_t size;
        int16_t item;
        uint16_t mods;
        const char* want;
    } sizes[] = {{6, 2, 0, "6"}, {6, 2, shiftKey, "7"}, {9, 1, 0, "10"}, {9, 2, 0, "8"}, {9, 5, 0, "7"}};
    for (const Size& z : sizes) {
        s->settings.fontsize = z.size;
        uint8_t out[256];
        getfsizemenuname(z.item, out, z.mods);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), z.want) << z.size << " " << z.item;
    }

    // Leading: Option the print leading only, Shift the screen leading only.
    globalsettings.widthalert = 0;
    // The item for a leading of 2 is found by its text, and 0 means that it was not found. The
    // search does not rely on the position of the value in the menu.
    int16_t two = 0;
    for (int16_t i = 1; i <= countmenuitems(menu[17]); i++)
        if (text(menu[17], i) == "2")
            two = i;
    ASSERT_GT(two, 0);
    s->settings.leading = s->settings.printleading = 0;
    myEvent.modifiers = optionKey;
    menufonts(145, two);
    EXPECT_EQ(s->settings.printleading, 2);
    EXPECT_EQ(s->settings.leading, 0);
    // With the print leading at 2 and the screen leading still at 0, the two differ, and the item
    // carries the '>' used for print alone.
    EXPECT_EQ(getitemmark(menu[17], two), '>');
    myEvent.modifiers = shiftKey;
    menufonts(145, two);
    EXPECT_EQ(s->settings.leading, 2);
    myEvent.modifiers = 0;
    menufonts(146, 1);
    EXPECT_EQ(s->settings.fontwidthword, 0) << "width 1 is the font's own, without a warning";

    // Pairs a menu item with the set it puts into the session's first character set slot. The
    // numbers don't run in step: item 10 gives set 13 and item 11 gives set 10, so an offset can't
    // replace the map.
    struct National {
        int16_t item;
        uint8_t set;
    } nationals[] = {{1, 0}, {2, 2}, {10, 13}, {11, 10}, {13, 12}};
    for (const National& n : nationals) {
        myEvent.modifiers = 0;
        menufonts(150, n.item);
        EXPECT_EQ(s->term.gsets[0], n.set) << n.item;
        EXPECT_EQ(getitemmark(menu[22], n.item), checkMark) << n.item;
    }
    // The map goes the other way, from a set to its item, and 0 means that the set has no item,
    // which is possible because items start at 1. Of the 14 sets, set 1 is the one without an
    // item.
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(mnationalmap[i] != 0, i != 1) << "set " << i << (i == 1 ? " has no item" : " has an item");
    keydp = nullptr;
}

// The Control Font menu sets the font the session's button bar and status
// bar are drawn in: the buttons are measured and drawn in it.
TEST_F(MenuState, TheControlFontDrawsTheButtonBarAndTheStatusBar)
{
    SessionRecord* s = open("Controls");
    keydp = s;
    getcontext(s);
    ControlHandle first = s->term.bar.controls[0];
    ASSERT_NE(first, nullptr) << "the session shows its button bar";
    EXPECT_EQ(first->textfont, int16_t(s->settings.statusfont)) << "drawn in the control font from the start";
    // Any other font of the menu.
    int16_t item = 0, chosen = 0;
    // Takes the first font that differs from the present one, since picking the same font again
    // would change nothing. A number of 0 or below is passed over, and the loop stops as soon as
    // item is set.
    for (int16_t i = 1; i <= countmenuitems(menu[20]) && !item; i++) {
        const int16_t f = fontnumber(text(menu[20], i).c_str());
        if (f > 0 && f != int16_t(s->settings.statusfont)) {
            item = i;
            chosen = f;
        }
    }
    ASSERT_GT(item, 0) << "the Control Font menu lists the fonts";
    myEvent.modifiers = 0;
    menufonts(148, item);
    EXPECT_EQ(s->settings.statusfont, uint16_t(chosen));
    EXPECT_EQ(getitemmark(menu[20], item), checkMark);
    // The control is read from the bar again, because setting the font may build the buttons anew
    // and the earlier handle may then be stale.
    ControlHandle now = s->term.bar.controls[0];
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->textfont, chosen) << "the buttons take the font";
    // Text is measured in the font and size of the current port, so the window's port is selected
    // and given the control font at 12 before the width is taken.
    setport(getwindowport(s->termwindow));
    textfont(chosen);
    textsize(12);
    uint8_t title[256];
    getcontroltitle(now, title);
    // A button is as wide as its title plus 16, so a title measuring 40 makes a button 56 wide. A
    // button still measured in the old font would miss this in general.
    EXPECT_EQ(now->bounds.right - now->bounds.left, textwidth(reinterpret_cast<char*>(title + 1), 0, title[0]) + 16)
        << "and are measured in it";
    int16_t saved[3];
    setport(getwindowport(s->termwindow));
    // savefont keeps the port's font in saved and leaves the status bar's font set, so gettextfont
    // must be asked before restorefont puts the old one back.
    savefont(saved);
    EXPECT_EQ(gettextfont(), chosen) << "the status bar draws in it";
    restorefont(saved);
    keydp = nullptr;
}

TEST_F(MenuState, TypedTextWithControlBytesIsRefused)
{
    // The length is given apart from the text because one case has a zero byte inside: "nul\0x" is
    // 5 bytes, and strlen would stop at 3. Control bytes and DEL are refused anywhere in the text,
    // bytes above 0x7F are allowed, and an empty text passes.
    struct Case {
        const char* text;
        size_t length;
        bool safe;
    } cases[] = {
        {"host.example", 12, true},  {"my file.txt", 11, true}, {"a\rrm -rf ~\r", 11, false},
        {"name\x1b[2J", 8, false},   {"tab\there", 8, false},   {"del\x7f", 4, false},
        {"\xD2quoted\xD3", 8, true}, {"nul\0x", 5, false},      {"", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keystrokesafe(reinterpret_cast<const uint8_t*>(c.text), c.length), c.safe) << c.text;
    SessionRecord* s = open("Typing");
    uint32_t before = s->queue.actionavail;
    // The return at the start matters: the whole text is checked before the first byte is queued,
    // so the x before the carriage return is not typed either. The accepted text adds one action a
    // byte, 2 for "xy".
    EXPECT_EQ(typeaskeys(reinterpret_cast<const uint8_t*>("x\ry"), 3), -1);
    EXPECT_EQ(s->queue.actionavail, before) << "nothing of a refused text is queued";
    EXPECT_EQ(typeaskeys(reinterpret_cast<const uint8_t*>("xy"), 2), 0);
    EXPECT_EQ(s->queue.actionavail, before + 2);
}

TEST_F(MenuState, ADocumentFromOutsideTheSessionsFolderWaitsForTheUser)
{
    std::string outside = dir.path + "/Elsewhere";
    std::string shell = usersessions + "/Macro shell";
    ASSERT_TRUE(writeshelldocument(outside + "/Downloaded"));
    ASSERT_TRUE(writesessiondocument(shell, [](SessionSettings& c) { c.oconntype = 5; }));
    // The shell document gets a connect macro ('CONN' 0).
    {
        FileSpec spec;
        fsspecfrompath(shell, &spec);
        int16_t ref = fspopenresfile(spec, fsRdWrPerm);
        ASSERT_NE(ref, kResClosed);
        // The current resource file is global to the program. It is remembered, switched to the
        // document so that addresource puts the macro there, and switched back once the document
        // is closed.
        int16_t was = curresfile();
        useresfile(ref);
        // The macro is 8 zero bytes under an empty name. That it exists is enough for the question
        // to be asked, as the cases below show.
        Handle h = newhandle(8);
        std::memset(hptr(h), 0, 8);
        static const uint8_t noname[1] = {0};
        addresource(h, fourcc("CONN"), 0, noname);
        closeresfile(ref);
        useresfile(was);
    }
    // asks tells whether a question is expected on opening, held whether the macro stays back
    // afterwards. The place of the file decides held, even when no connection is wanted; asks
    // depends on whether the opening is meant to connect.
    struct Case {
        std::string folder, name;
        int16_t connect;
        bool asks, held;
    } cases[] = {
        {outside, "Downloaded", 1, true, true},
        {outside, "Downloaded", 0, false, true},
        {usersessions, "Macro shell", 1, true, false},
        {usersessions, "Macro shell", 0, false, false},
    };
    for (const Case& c : cases) {
        // A new object for every case, so that asked starts empty and counts the questions of this
        // opening alone. The answer 0 declines.
        Answers no;
        no.given = {{"queryok", 0}};
        FileSpec spec;
        ASSERT_EQ(fsspecfrompath(c.folder + "/" + c.name, &spec), noErr);
        ASSERT_EQ(openuserdocument(spec.vref, spec.parid, spec.name, c.connect), 0) << c.name;
        SessionRecord* s = emdp;
        ASSERT_FALSE(invalidconn(s));
        EXPECT_EQ(no.asked.size(), c.asks ? 1u : 0u) << c.name << c.connect;
        // The size is tested again because a failed EXPECT does not stop the test, and reading the
        // first question of an empty list would be out of bounds.
        if (c.asks && !no.asked.empty()) {
            EXPECT_NE(no.asked[0].find(c.name), std::string::npos) << no.asked[0];
        }
        EXPECT_EQ(s->menustate.connectmacroheld != 0, c.held) << c.name << c.connect;
        EXPECT_FALSE(s->connected || s->net.connecting) << c.name << ": declined or not asked to connect";
        closesessionwindow(s);
    }
    // Window > Open Connection asks again while the macro is held.
    FileSpec spec;
    ASSERT_EQ(fsspecfrompath(outside + "/Downloaded", &spec), noErr);
    // Opened without connecting and before the answers are installed, so the one question counted
    // below comes from the menu command and not from the opening.
    ASSERT_EQ(openuserdocument(spec.vref, spec.parid, spec.name, 0), 0);
    Answers no;
    no.given = {{"queryok", 0}};
    myEvent.modifiers = 0;
    menuwind(3);
    EXPECT_EQ(no.asked.size(), 1u);
    EXPECT_FALSE(emdp->connected || emdp->net.connecting);
    // Declining doesn't use up the hold: the macro is still held, and a later attempt to connect
    // will meet the same condition.
    EXPECT_TRUE(emdp->menustate.connectmacroheld);
}

TEST_F(MenuState, TypedInputIsCopiedOnlyWhileItShows)
{
    SessionRecord* s = open("Echo");
    // The result depends on the kind as well as the echo setting. Telnet shows typed input with 1
    // and not with 2, while a shell shows nothing even with 1 here.
    struct Case {
        uint16_t kind, localecho;
        int32_t shown;
    } cases[] = {
        {kConnTelnet, 1, 1}, {kConnTelnet, 2, 0}, {kConnSsh, 2, 0}, {kConnSerial, 1, 1}, {kConnShell, 1, 0},
    };
    uint16_t kind = s->kind;
    for (const Case& c : cases) {
        s->kind = c.kind;
        s->settings.echomode = c.localecho;
        EXPECT_EQ(typedinputshown(s), c.shown)
            << c.kind << " " << c.localecho << " (a shell without its pty shows nothing)";
    }
    s->kind = kind;
}

namespace {

// Takes the actions out of the queue until getaction no longer returns 1, so the queue is empty
// afterwards and the next case starts clean. The session whose queue is meant must have been made
// current before.
std::vector<std::pair<uint8_t, uint8_t>> taken()
{
    std::vector<std::pair<uint8_t, uint8_t>> out;
    Action a;
    while (getaction(&a) == 1)
        out.emplace_back(a.cls, a.value);
    return out;
}

} // namespace

TEST_F(MenuState, TheEditAndCursorMenusQueueTheirActions)
{
    SessionRecord* s = open("Editing");
    getcontext(s);
    // Drops whatever opening the session may have queued, so that the first case sees its own
    // actions alone.
    flushactions();
    using Q = std::vector<std::pair<uint8_t, uint8_t>>;
    // The small and the capital letter stand for the plain and the translated paste. The setting
    // chooses between them, Shift asks for 'V' with the setting off, and Option for 'v' with it
    // on.
    struct Case {
        const char* name;
        int16_t menuid, item;
        uint16_t mods;
        uint16_t babs, keymode, translate;
        Q want;
    } cases[] = {
        {"paste", 130, 5, 0, 0, 0, 0, {{'E', 'v'}}},
        {"paste translated", 130, 5, 0, 0, 0, 1, {{'E', 'V'}}},
        {"Shift-paste", 130, 5, shiftKey, 0, 0, 0, {{'E', 'V'}}},
        {"Option-paste", 130, 5, optionKey, 0, 0, 1, {{'E', 'v'}}},
        {"left", 141, 7, 0, 0, 0, 0, {{'M', 'L'}}},
        {"down", 141, 9, 0, 0, 0, 0, {{'M', 'D'}}},
        {"up", 141, 11, 0, 0, 0, 0, {{'M', 'U'}}},
        {"right", 141, 13, 0, 0, 0, 0, {{'M', 'R'}}},
        {"delete forward", 141, 3, 0, 0, 0, 0, {{'M', 'R'}, {' ', 8}}},
        {"delete forward with DEL", 141, 3, 0, 1, 0, 0, {{'M', 'R'}, {' ', 127}}},
        {"delete forward in 3270 keys", 141, 3, 0, 0, 1, 0, {{'A', 'D'}}},
        {"a Cursor item of text windows only", 141, 4, 0, 0, 0, 0, {}},
    };
    // All three settings are written for every case, so none carries over from the one before, and
    // taken empties the queue at the end of each turn.
    for (const Case& c : cases) {
        s->settings.ba_bs = c.babs;
        s->ibm_keymode = c.keymode;
        s->settings.outputtranslate = c.translate;
        keydp = s;
        myEvent.modifiers = c.mods;
        if (c.menuid == 130)
            menuedit(c.item);
        else
            menucursor(c.item);
        EXPECT_EQ(taken(), c.want) << c.name;
    }
    s->ibm_keymode = 0;
    keydp = nullptr;
    myEvent.modifiers = 0;

    // Copy as Table and the capture to the text window are switches with their marks.
    s->settings.copymode = 0;
    docommand((130 << 16) | 8);
    EXPECT_EQ(s->settings.copymode, 1);
    EXPECT_EQ(getitemmark(menu[2], 8), checkMark);
    // Run in this order, each pick starts from what the last one left. The plain pick turns window
    // capture on and off again; Shift starts logging, and the plain pick after it ends the logging
    // without starting window capture.
    struct Capture {
        uint16_t mods;
        uint8_t logging, window;
        uint8_t mark;
    } captures[] = {
        {0, 0, 1, checkMark},
        {0, 0, 0, noMark},
        {shiftKey, 1, 0, '>'},
        {0, 0, 0, noMark},
    };
    for (const Capture& c : captures) {
        myEvent.modifiers = c.mods;
        menuedit(12);
        EXPECT_EQ(s->tw.sessionlogging, c.logging);
        EXPECT_EQ(s->settings.capturetextwindow, c.window);
        EXPECT_EQ(getitemmark(menu[2], 12), c.mark);
    }
    myEvent.modifiers = 0;
}

TEST_F(MenuState, OptionQuitWhileRecordingAndLockingWithoutAPassphraseDoNothing)
{
    SessionRecord* s = open("Quiet");
    // The recording flag is global, so its value is kept and put back straight after the command,
    // before any check.
    uint16_t wasrecording = tokenrecording;
    tokenrecording = 1;
    myEvent.modifiers = optionKey;
    docommand((129 << 16) | 22);
    myEvent.modifiers = 0;
    tokenrecording = wasrecording;
    // Quitting would set appclosing and close the sessions, so both are checked: the flag stays 0
    // and the session is still valid.
    EXPECT_EQ(appclosing, 0);
    EXPECT_FALSE(invalidconn(s)) << "the session is still there";

    // This is the condition for the next check. With a master passphrase set, the same menu item
    // could lock the program and the result would say nothing about the case meant here.
    ASSERT_EQ(querympw5(), nullptr) << "a fresh settings folder has no master passphrase";
    docommand((132 << 16) | 1);
    EXPECT_EQ(quorlocked, 0);
}

TEST_F(MenuState, TheSerialMenuShowsTheLinesSettings)
{
    SessionRecord* s = open("Line");
    uint16_t kind = s->kind;
    s->kind = kConnSerial;
    // The first seven values go into the session's serial block, the next four are the items that
    // must be checked for them. The two rows differ in every value, so a mark left over from the
    // first row is caught in the second.
    struct Case {
        uint16_t speed, databits, parity, stopbits, echo, strip, handshake;
        int16_t speeditem, dataitem, parityitem, stopitem;
        const char* handshaketext;
        bool pulse; // Pulse DTR is offered without hardware handshake
    } cases[] = {
        {10, 3072, 0, 16384, 1, 0, 0, 11, 17, 21, 27, "Hardware Handshake On", true},
        {1024, 1024, 12288, 49152, 0, 1, 1, 6, 18, 22, 25, "Hardware Handshake Off", false},
    };
    for (const Case& c : cases) {
        SerialBlock& b = s->net.serial;
        b.speed = c.speed, b.databits = c.databits, b.parity = c.parity, b.stopbits = c.stopbits;
        b.localecho = c.echo, b.stripbit7 = c.strip, b.hardhandshake = c.handshake;
        menucheck(s);
        // Items 6 to 27 hold the four groups of choices. Every item is looked at, and exactly the
        // one chosen in each group may be checked, so the old mark has to be removed as well as
        // the new one set.
        for (int16_t item = 6; item <= 27; item++) {
            bool want = item == c.speeditem || item == c.dataitem || item == c.parityitem || item == c.stopitem;
            EXPECT_EQ(getitemmark(menu[7], item) == checkMark, want) << "item " << item;
        }
        EXPECT_EQ(getitemmark(menu[7], 2) == checkMark, c.echo != 0);
        EXPECT_EQ(getitemmark(menu[7], 4) == checkMark, c.strip != 0);
        // The text names what a pick would do, not the present state: with handshake 0 it reads
        // "Hardware Handshake On", and with 1 "Hardware Handshake Off".
        EXPECT_EQ(text(menu[7], 3), c.handshaketext);
        EXPECT_EQ(ismenuitemenabled(menu[7], 29), c.pulse);
    }
    s->kind = kind;
}

TEST_F(MenuState, FileCloseAndTheWindowMenusSwitches)
{
    SessionRecord* keep = open("Keep");
    SessionRecord* s = open("Closing");
    getcontext(s);
    myEvent.modifiers = 0;
    // The starting value comes from the settings, so the test keeps it and expects the opposite
    // instead of assuming that scrollback starts on or off.
    bool was = s->settings.scrollbackon;
    docommand((131 << 16) | 5);
    EXPECT_EQ(s->settings.scrollbackon != 0, !was);
    EXPECT_EQ(getitemmark(menu[3], 5) == checkMark, !was);
    // The same command is given twice: item 7 shrinks an expanded window and expands a collapsed
    // one, so the window ends as it began.
    docommand((131 << 16) | 7);
    EXPECT_TRUE(s->collapsed) << "Shrink";
    docommand((131 << 16) | 7);
    EXPECT_FALSE(s->collapsed) << "and expand again";
    // File > Close on an unconnected session closes its window and frees its entry.
    docommand((129 << 16) | 3);
    // The list closes up after the removal, so the session opened first is left alone at index 0.
    // The Window menu behaves otherwise: its second entry, item 14, stays there disabled.
    EXPECT_EQ(conncount, 1);
    EXPECT_EQ(conns[0], keep);
    EXPECT_FALSE(ismenuitemenabled(menu[3], 14));
    EXPECT_EQ(items(popupwindowmenu), (std::vector<std::string>{"Keep"}));
}

TEST_F(MenuState, TypeFileNameTypesAChosenNameOnlyWithoutControlBytes)
{
    SessionRecord* s = open("Transfer");
    getcontext(s);
    keydp = s;
    FileSpec folder;
    ASSERT_EQ(fsspecfrompath(dir.path + "/Elsewhere", &folder), noErr);
    void* savedarg = nullptr;
    NavScript saved = getnavscript(&savedarg);
    setnavscript(picknavfile, nullptr);
    // The file system accepts a carriage return or an escape in a name, so such files can really
    // be made and chosen. Typed to a host, the carriage return would act as the Return key in the
    // middle of the name.
    struct Case {
        std::string name;
        bool typed;
    } cases[] = {{"report 2026.txt", true}, {"evil\rrm -rf ~\r", false}, {"esc\x1b[2J", false}};
    for (const Case& c : cases) {
        std::string path = dir.path + "/Elsewhere/" + c.name;
        std::ofstream(path) << "x";
        navpick = path;
        CatalogInfo info;
        ASSERT_EQ(getcataloginfo(folder, &info), noErr);
        s->transfervol = folder.vref;
        // The transfer folder is set as a volume and a directory id. The folder's FileSpec names
        // it within its parent, so its own id has to come from the catalog.
        s->transferdir = info.dirid;
        flushactions();
        myEvent.modifiers = 0;
        docommand((129 << 16) | 8);
        std::string typed;
        // Collects only the typed characters and ignores other kinds of action. For a refused name
        // the result must be empty, which also rules out that the part before the control byte was
        // typed.
        for (auto [cls, value] : taken())
            if (cls == ' ')
                typed.push_back(char(value));
        EXPECT_EQ(typed, c.typed ? c.name : std::string()) << c.name;
    }
    setnavscript(saved, savedarg);
    keydp = nullptr;
}

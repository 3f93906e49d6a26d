// Saving text in each mode and reading it back, the sidecar's type and
// creator; the capture file: private, only appended to, asked for once.
#include "app/textwinfixture.h"

#include "net/serial.h"
#include "menus/menus.h"
#include "config/strings.h"
#include "dialogs/dialogs.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/windows.h"
#include "support/dialogscript.h"
#include "terminal/vtreport.h"

#include <unistd.h>

namespace {

// Each modal dialog shown, by the texts of its items, answered with its default item.
std::vector<std::string> dialogsshown;
bool recorddialog(WindowPtr d, int16_t* item, void*)
{
    dialogsshown.push_back(dialogtexts(d));
    *item = getdialogdefaultitem(d);
    return true;
}

struct RecordedDialogs {
    ModalDialogScript saved;
    void* savedarg = nullptr;
    RecordedDialogs()
    {
        saved = getmodaldialogscript(&savedarg);
        dialogsshown.clear();
        setmodaldialogscript(recorddialog, nullptr);
    }
    ~RecordedDialogs() { setmodaldialogscript(saved, savedarg); }
};

FinderInfo finderof(const std::string& p)
{
    FileSpec f;
    fsspecfrompath(p, &f);
    FinderInfo info;
    getfinderinfo(f, &info);
    return info;
}

} // namespace

// The text window in front, as when the user picks Save.
#define save(kind, flag) (s->textwindowmode = 1, savetext(kind, flag))

TEST_F(TextWinTest, SaveInEachModeAndReadBack)
{
    s->textwindowmode = 1;
    // Nothing edited: 'S' writes nothing.
    settext("unsaved");
    s->tw.edited = 0;
    EXPECT_EQ(save('S', 1), 0);
    EXPECT_EQ(chooserruns, 0);

    // 'S' with no file yet asks (as 'T'); the new file has our type and creator.
    settext(std::string(100, 'a'));
    s->tw.edited = 1;
    choose = "notes.txt";
    EXPECT_EQ(save('S', 1), 1);
    EXPECT_EQ(chooserruns, 1);
    EXPECT_EQ(readfile(path("notes.txt")), std::string(100, 'a'));
    EXPECT_EQ(finderof(path("notes.txt")).type, fourcc("TEXT"));
    EXPECT_EQ(finderof(path("notes.txt")).creator, fourcc("3278"));
    EXPECT_EQ(s->tw.edited, 0);

    // 'S' of 100 characters over a 200-character file leaves 100; 'A' adds.
    writefile(path("notes.txt"), std::string(200, 'b'));
    s->tw.edited = 1;
    EXPECT_EQ(save('S', 1), 1);
    EXPECT_EQ(readfile(path("notes.txt")), std::string(100, 'a'));
    writefile(path("notes.txt"), std::string(200, 'b'));
    EXPECT_EQ(save('A', 1), 1);
    EXPECT_EQ(readfile(path("notes.txt")), std::string(200, 'b') + std::string(100, 'a'));
    EXPECT_EQ(chooserruns, 1) << "the record's file needs no chooser";

    // 'B' appends to a chosen file; 'T' to another file keeps the first one.
    writefile(path("log.txt"), "start\n");
    choose = "log.txt";
    // The chooser's replace question is answered yes for an existing file.
    DialogScript script;
    script.add("queryok", "", 1);
    EXPECT_EQ(save('B', 1), 1);
    EXPECT_EQ(readfile(path("log.txt")), "start\n" + std::string(100, 'a'));
    choose = "copy.txt";
    s->tw.edited = 1;
    EXPECT_EQ(save('T', 1), 1);
    EXPECT_EQ(readfile(path("copy.txt")), std::string(100, 'a'));
    EXPECT_EQ(access(path("log.txt").c_str(), F_OK), 0) << "save as never deletes another file";
    EXPECT_EQ(access(path("notes.txt").c_str(), F_OK), 0);

    // Cancelled: nothing written, the window still edited.
    choose.clear();
    s->tw.textsave.chosen = 0;
    s->tw.edited = 1;
    EXPECT_EQ(save('T', 1), 0);
    EXPECT_EQ(s->tw.edited, 1);
}

// A save that cannot write the file whole answers failure and says so; the
// window keeps its text and its changed mark, and the file stays as it was.
TEST_F(TextWinTest, ASaveNotWrittenWholeFailsAndKeepsTheText)
{
    struct Case {
        const char* name;
        int16_t kind;
        std::string file;
    };
    mkdir(path("folder.txt").c_str(), 0700); // a folder where the file was: the new file cannot take its place
    const std::vector<Case> cases = {
        {"save over a folder", 'S', path("folder.txt")},
        {"append to a full disk", 'A', "/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext("kept\rtext\r");
        seteditchanged(s, 1);
        s->tw.textsave.chosen = 1;
        ASSERT_EQ(fsspecfrompath(c.file, &s->tw.textsave.file), noErr);
        RecordedDialogs shown;
        EXPECT_EQ(save(c.kind, 1), 0);
        EXPECT_EQ(s->tw.edited, 1);
        EXPECT_TRUE(iswindowmodified(s->textwindow));
        EXPECT_EQ(text(), "kept\rtext\r");
        ASSERT_EQ(dialogsshown.size(), 1u);
        EXPECT_NE(dialogsshown[0].find(filewriteerr), std::string::npos) << dialogsshown[0];
        EXPECT_EQ(chooserruns, 0);
    }
    struct stat st;
    ASSERT_EQ(stat(path("folder.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    s->tw.textsave.chosen = 0;
}

// Save in the question before an edited window closes: the window closes
// only when the text was saved.
TEST_F(TextWinTest, TheCloseQuestionClosesOnlyWhenTheTextWasSaved)
{
    struct Case {
        const char* name;
        std::string choose;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"saved", "closing.txt", 0},
        {"the chooser cancelled", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext("typed\r");
        seteditchanged(s, 1);
        choose = c.choose;
        RecordedDialogs shown;
        EXPECT_EQ(querytextsave(s), c.result);
        ASSERT_FALSE(dialogsshown.empty()) << "the question was asked";
        EXPECT_EQ(s->tw.edited, c.result == 0 ? 0 : 1);
        EXPECT_EQ(text(), "typed\r");
    }
    EXPECT_EQ(readfile(path("closing.txt")), "typed\n");
}

// Save As from the File menu makes a new window's file its document only
// when the text was saved.
TEST_F(TextWinTest, SaveAsMakesADocumentOnlyWhenTheTextWasSaved)
{
    struct Case {
        const char* name;
        std::string choose;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"cancelled", "", false},
        {"saved", "made.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(newconn(nullptr, nullptr, kConnEditOnly), 0);
        SessionRecord* e = conns[conncount - 1];
        getcontext(e);
        tesettext("draft\r", 6, e->tw.te);
        seteditchanged(e, 1);
        choose = c.choose;
        myEvent.modifiers = 0;
        menufile(10);
        EXPECT_EQ(e->term.win.hasdocument, c.saved ? 1 : 0);
        EXPECT_EQ(e->unsaved, c.saved ? 0 : 1);
        EXPECT_EQ(e->tw.edited, c.saved ? 0 : 1);
        e->tw.edited = 0;
        closesessionwindow(e);
        getcontext(s);
    }
}

TEST_F(TextWinTest, FilesKeepTheirLineEndsWhenSavedBack)
{
    s->textwindowmode = 1;
    struct Case {
        const char* name;
        std::string file;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"LF", "one\ntwo\n", "one\rtwo\r"},
        {"CR LF", "one\r\ntwo\r\n", "one\rtwo\r"},
        {"CR", "one\rtwo\r", "one\rtwo\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settext("");
        s->tw.lffile = 0;
        s->tw.crlffile = 0;
        writefile(path("ends.txt"), c.file);
        ASSERT_EQ(textwopenfile(spec("ends.txt")), 0);
        EXPECT_EQ(text(), c.shown);
        // An edit, then Save: the file's own line ends come back.
        tesetselect(tegetlength(te), tegetlength(te), te);
        textwkeyinsert('!');
        EXPECT_EQ(save('S', 1), 1);
        std::string expect = c.file + "!";
        EXPECT_EQ(readfile(path("ends.txt")), expect);
        EXPECT_EQ(text(), c.shown + "!") << "the window shows CR line ends again";
    }
    // No stray temporary files beside it.
    int files = 0;
    for (const char* n : {"ends.txt"})
        files += access(path(n).c_str(), F_OK) == 0;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(removestaletemporaries(dir.path), 0);
}

TEST_F(TextWinTest, CaptureFilesArePrivateAndOnlyAppendedTo)
{
    settext("");
    // A new capture file is made 0600.
    choose = "capture.txt";
    s->settings.capturefile = 1;
    s->settings.capturetextwindow = 0;
    ASSERT_EQ(logopen(1), 1);
    const uint8_t row[] = "hello world      ";
    captureline(row, sizeof row - 1);
    std::string blanks(80, ' ');
    captureline(reinterpret_cast<const uint8_t*>(blanks.data()), blanks.size());
    logliteral(reinterpret_cast<const uint8_t*>("[trace]"), 7, 0);
    logclose();
    struct stat st;
    ASSERT_EQ(stat(path("capture.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readfile(path("capture.txt")), "hello world\n\n[trace]")
        << "trailing blanks cut, lines end with LF, a blank line is a lone LF";

    // Opening again appends; the file's old bytes stay.
    ASSERT_EQ(logopen(0), 1);
    captureline(row, 5);
    logclose();
    EXPECT_EQ(readfile(path("capture.txt")), "hello world\n\n[trace]hello\n");

    // An existing file (not ours) keeps its mode and is appended to.
    writefile(path("old.txt"), "before\n");
    chmod(path("old.txt").c_str(), 0644);
    choose = "old.txt";
    DialogScript script;
    script.add("queryok", "", 1); // the chooser asks before an existing file is named
    ASSERT_EQ(logopen(1), 1);
    captureline(row, 5);
    logclose();
    EXPECT_EQ(readfile(path("old.txt")), "before\nhello\n");

    // Literal text goes to the window while capture to file is off.
    s->settings.capturefile = 0;
    settext("");
    logliteral(reinterpret_cast<const uint8_t*>("event"), 5, 0);
    EXPECT_EQ(text(), "event");

    // Both outputs: each line in both.
    s->settings.capturefile = 1;
    s->settings.capturetextwindow = 1;
    choose = "both.txt";
    ASSERT_EQ(logopen(1), 1);
    captureline(row, 5);
    logclose();
    EXPECT_EQ(readfile(path("both.txt")), "hello\n");
    EXPECT_EQ(text(), "eventhello\r");
    s->settings.capturetextwindow = 0;
    s->settings.capturefile = 0;
}

TEST_F(TextWinTest, ACaptureFileThatCannotBeWrittenAsksOnceAndCaptureGoesOff)
{
    // The chosen file lies in a folder that is gone: opening fails, the user cancels the new question.
    s->settings.capturefile = 1;
    s->tw.capture.chosen = 1;
    mkdir(path("gone").c_str(), 0700);
    fsspecfrompath(path("gone") + "/capture.txt", &s->tw.capture.file);
    rmdir(path("gone").c_str());
    choose.clear();
    const uint8_t row[] = "line";
    for (int i = 0; i < 5; i++)
        captureline(row, 4);
    EXPECT_EQ(chooserruns, 1) << "asked once";
    EXPECT_EQ(s->settings.capturefile, 0) << "capture went off";
    EXPECT_EQ(s->tw.capturefp, nullptr);
}

TEST_F(TextWinTest, CaptureCommandsSetTheModesByModifier)
{
    choose = "modes.txt";
    capturecommand(1, 0);
    EXPECT_EQ(s->settings.capturefile, 1);
    EXPECT_EQ(s->settings.rawcapture, 0);
    EXPECT_NE(s->tw.capturefp, nullptr);
    // Off while capturing: the screen goes to the file first.
    getcontext(s);
    s->term.input.str(reinterpret_cast<const uint8_t*>("on screen"), 9);
    capturecommand(0, 0);
    EXPECT_EQ(s->settings.capturefile, 0);
    EXPECT_EQ(s->tw.capturefp, nullptr);
    EXPECT_EQ(readfile(path("modes.txt")).substr(0, 10), "on screen\n");
    // Option and Shift: raw capture of the received bytes.
    DialogScript script;
    script.add("queryok", "", 1);
    capturecommand(1, optionKey | shiftKey);
    EXPECT_EQ(s->settings.rawcapture, 1);
    EXPECT_EQ(s->settings.capturefile, 0);
    s->term.input.str(reinterpret_cast<const uint8_t*>("\x1b[1mraw\x1b[0m"), 11);
    capturecommand(0, 0);
    const std::string all = readfile(path("modes.txt"));
    EXPECT_EQ(all.substr(all.size() - 11), "\x1b[1mraw\x1b[0m");
    // Option: session logging with capture to file.
    script.add("queryok", "", 1);
    capturecommand(1, optionKey);
    EXPECT_EQ(s->settings.capturefile, 1);
    EXPECT_EQ(s->tw.sessionlogging, 1);
    capturecommand(0, 0);
}

// The File menu's capture items and the capture command give the same file:
// each line the host sent once, whichever way capture was switched on.
TEST_F(TextWinTest, MenuCaptureWritesEachLineOnce)
{
    struct Case {
        const char* file;
        bool menu;
    } cases[] = {{"bycommand.txt", false}, {"bymenu.txt", true}};
    std::string got[2];
    int i = 0;
    for (const Case& c : cases) {
        choose = c.file;
        getcontext(s);
        s->term.input.str(reinterpret_cast<const uint8_t*>("\x1b[2J\x1b[H"), 7);
        myEvent.modifiers = 0;
        if (c.menu)
            menufile(14);
        else
            capturecommand(1, 0);
        std::string lines;
        for (int n = 0; n < 30; n++)
            lines += "line " + std::to_string(n) + "\r\n";
        s->term.input.str(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
        if (c.menu)
            menufile(15);
        else
            capturecommand(0, 0);
        EXPECT_EQ(s->tw.capturefp, nullptr) << c.file;
        got[i++] = readfile(path(c.file));
    }
    EXPECT_NE(got[0].find("line 0\nline 1\n"), std::string::npos) << got[0];
    EXPECT_EQ(got[1], got[0]);
}

// Shift-capture sends the VT printer's output into the capture file instead
// of the printer port, and a second Shift-capture puts the printer back.
TEST_F(TextWinTest, PrinterOutputGoesToTheCaptureFile)
{
    s->printserial = 0;
    s->settings.vtprintaddlf = 1;
    choose = "printer.txt";
    myEvent.modifiers = shiftKey;
    menufile(14);
    EXPECT_EQ(s->tw.printoutputtofile, 1);
    EXPECT_EQ(s->printserial, 1);
    EXPECT_EQ(s->settings.vtprintaddlf, 0);
    getcontext(s);
    const char host[] = "\x1b[5ifirst printed\r\nsecond printed\r\n\x1b[4i";
    s->term.input.str(reinterpret_cast<const uint8_t*>(host), sizeof host - 1);
    ASSERT_GT(printspoollength(s), 0u);
    serialprint();
    EXPECT_EQ(printspoollength(s), 0u);
    const std::string file = readfile(path("printer.txt"));
    const size_t first = file.find("first printed\r"), second = file.find("second printed\r");
    EXPECT_NE(first, std::string::npos) << file;
    EXPECT_NE(second, std::string::npos) << file;
    EXPECT_LT(first, second);

    menufile(15); // Shift still held: printer output back to the printer
    EXPECT_EQ(s->tw.printoutputtofile, 0);
    EXPECT_EQ(s->printserial, 0);
    EXPECT_EQ(s->settings.vtprintaddlf, 1);
    EXPECT_EQ(s->tw.capturefp, nullptr) << "no other capture kept the file open";
    myEvent.modifiers = 0;
}

// A new text window saved for the first time becomes its file: the window
// takes the file's name and the file gets a resource fork holding the
// window's place and sizes; a later save leaves that fork as it is.
TEST_F(TextWinTest, FirstSaveOfANewTextWindowStoresItsWindowInTheFile)
{
    ASSERT_EQ(newconn(nullptr, nullptr, kConnEditOnly), 0);
    SessionRecord* e = conns[conncount - 1];
    ASSERT_EQ(e->kind, kConnEditOnly);
    ASSERT_NE(e->tw.te, nullptr);
    getcontext(e);
    tesettext("draft\rsecond line\r", 18, e->tw.te);
    e->tw.edited = 1;
    choose = "draft.txt";
    EXPECT_EQ(savetext('T', 1), 1);
    EXPECT_EQ(readfile(path("draft.txt")), "draft\nsecond line\n") << "a new window's lines end with LF";
    char title[256] = {0};
    getwtitle(e->textwindow, title, sizeof title);
    EXPECT_STREQ(title, "draft.txt");
    EXPECT_EQ(e->unsaved, 0);
    EXPECT_EQ(e->tw.documentpresent, 1);
    const int16_t ref = fspopenresfile(spec("draft.txt"), fsRdPerm);
    ASSERT_NE(ref, kResClosed) << "the file has a resource fork";
    useresfile(ref);
    Handle wind = get1resource(fourcc("WIND"), 2);
    EXPECT_NE(wind, nullptr) << "the text window's place";
    Handle fsiz = get1resource(fourcc("Fsiz"), 0);
    EXPECT_NE(fsiz, nullptr) << "its sizes";
    if (wind)
        releaseresource(wind);
    if (fsiz)
        releaseresource(fsiz);
    closeresfile(ref);
    e->tw.edited = 0;
    closesessionwindow(e);
    getcontext(s);
}

// Shift-Edit-12 logs the session into its text window: lines that leave the
// screen arrive there although capture to the window is off.
TEST_F(TextWinTest, SessionLoggingPutsLinesIntoTheWindow)
{
    settext("");
    s->settings.capturetextwindow = 0;
    s->settings.capturefile = 0;
    const uint8_t row[] = "logged line   ";
    captureline(row, sizeof row - 1);
    EXPECT_EQ(text(), "") << "nothing captures yet";
    myEvent.modifiers = shiftKey;
    menuedit(12);
    myEvent.modifiers = 0;
    EXPECT_EQ(s->tw.sessionlogging, 1);
    EXPECT_EQ(s->settings.capturetextwindow, 0);
    captureline(row, sizeof row - 1);
    EXPECT_EQ(text(), "logged line\r");
    menuedit(12); // plain: logging off
    EXPECT_EQ(s->tw.sessionlogging, 0);
    captureline(row, sizeof row - 1);
    EXPECT_EQ(text(), "logged line\r");
}

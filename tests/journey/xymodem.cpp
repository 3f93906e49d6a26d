// XMODEM and YMODEM as a person uses them in a shell session: the host's
// rx, rb, sx or sb waits, the person picks the File Transfer menu's item,
// chooses the file (or where it goes), the progress dialog shows, and the
// file arrives equal, with the shell's prompt back afterwards.
#include "helpers.h"
#include "support/golden.h"
#include "support/journey.h"

#include <QPainter>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

namespace {

using journey::Journey;
using journeyhelpers::choosefile;

using journeyhelpers::filetext;

std::string randombytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = char(rng());
    return out;
}

// The progress dialog without what moves while a file goes (bytes so far,
// the bar, block, errors, status, rates and times): what is left names the
// direction, the file, the protocol and the total.
QImage steadyparts(QImage picture)
{
    QPainter p(&picture);
    for (QRect r : {QRect(74, 116, 116, 16), QRect(20, 72, 370, 16), QRect(74, 134, 116, 16), QRect(300, 134, 104, 16),
                    QRect(74, 152, 330, 16), QRect(74, 170, 116, 32), QRect(300, 170, 104, 32)})
        p.fillRect(r, Qt::gray);
    return picture;
}

// A file given to a peer through a named pipe: the first `part` bytes at
// once, the rest when released (at the latest when the holder goes).
struct HeldFile {
    std::promise<void> go;
    std::thread writer;
    bool released = false;
    HeldFile(const std::string& pipe, const std::string& text, size_t part)
        : writer([this, pipe, text, part, later = go.get_future()] {
              // A peer gone early must not end the test with SIGPIPE.
              sigset_t pipes;
              sigemptyset(&pipes);
              sigaddset(&pipes, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipes, nullptr);
              int fd = -1;
              // Not opened without a reader: a peer that never came leaves
              // the test free to fail.
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
              while ((fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
                     std::chrono::steady_clock::now() < until &&
                     later.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                  ;
              if (fd < 0)
                  return;
              fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
              auto put = [fd](const char* p, size_t n) {
                  while (n > 0) {
                      const ssize_t k = ::write(fd, p, n);
                      if (k <= 0)
                          return false;
                      p += k;
                      n -= size_t(k);
                  }
                  return true;
              };
              if (put(text.data(), part)) {
                  later.wait();
                  put(text.data() + part, text.size() - part);
              }
              ::close(fd);
          })
    {
    }
    void release()
    {
        if (!released)
            go.set_value();
        released = true;
    }
    ~HeldFile()
    {
        release();
        writer.join();
    }
};

struct XyJourney : Journey {
    journey::Window shell;
    std::string out, in; // the host's folders: what it sends, what it receives

    void SetUp() override
    {
        Journey::SetUp();
        out = desk.home.path + "/outgoing";
        in = desk.home.path + "/incoming";
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
        ASSERT_NO_FATAL_FAILURE(app.start(desk));
        shell = journeyhelpers::newshell();
        ASSERT_TRUE(shell.ok());
    }

    void pick(const std::string& item)
    {
        std::string why;
        ASSERT_TRUE(journey::menupick(shell, {"File", "File Transfer", item}, &why)) << why;
    }

    // The progress dialog comes, names the direction, and goes once the file is done.
    journey::Window progress(const char* direction)
    {
        journey::Window d = journey::findwindow("File Transfer", 60);
        EXPECT_TRUE(d.ok()) << "no progress dialog: " << journey::windowtitles();
        if (d.ok()) {
            EXPECT_TRUE(journey::textshown(d, direction)) << "the dialog names the direction";
        }
        return d;
    }
    void progressgoes()
    {
        EXPECT_TRUE(journey::waituntil(120, [] { return !journey::findwindow("File Transfer", 0).ok(); }))
            << "the progress dialog stayed after the transfer";
    }
};

} // namespace

TEST_F(XyJourney, XmodemSendFromTheMenuReachesRxOnTheHost)
{
    REQUIRE_PEER("rx", "lrzsz");
    // XMODEM pads the last block: the file fills its blocks (128 bytes each
    // by default, every one acknowledged before the next).
    const std::string whole = randombytes(1 << 18, 3);
    std::ofstream(out + "/for the host.bin", std::ios::binary) << whole;
    journey::typeline(shell, "cd '" + in + "' && rx -b -c 'for the host.bin'; echo got-$((6*7))");
    ASSERT_TRUE(app.screenholds("ready to receive", 60)) << app.screen();
    ASSERT_NO_FATAL_FAILURE(pick("XMODEM Send…"));
    ASSERT_NO_FATAL_FAILURE(choosefile(shell, out + "/for the host.bin"));
    journey::Window d = progress("Sending");
    // Once the receiver has answered, the mode line names the protocol.
    bool named = d.ok() && journey::textshown(d, "XModem CRC", 60);
    EXPECT_TRUE(named) << "the mode line does not name the protocol";
    if (named) {
        expectsame(steadyparts(journey::picture(d)), testpeers::sourcedir() + "/tests/fixtures/journey/xmodem-send.png",
                   100);
    }
    EXPECT_TRUE(journey::waituntil(180, [&] { return filetext(in + "/for the host.bin") == whole; }))
        << "the file did not reach the host whole: " << filetext(in + "/for the host.bin").size() << " bytes";
    progressgoes();
    EXPECT_TRUE(app.screenholds("got-42", 60)) << "rx ended well: " << app.screen();
}

TEST_F(XyJourney, YmodemSendFromTheMenuReachesRbOnTheHost)
{
    REQUIRE_PEER("rb", "lrzsz");
    // YMODEM sends the name and the exact length.  Long enough for the
    // progress dialog to stay while it is looked at.
    const std::string odd = randombytes(60000, 4) + "\r\nend";
    std::ofstream(out + "/with blanks.bin", std::ios::binary) << odd;
    journey::typeline(shell, "cd '" + in + "' && rb -b; echo got-$((6*8))");
    ASSERT_TRUE(app.screenholds("rb waiting to receive", 60)) << app.screen();
    ASSERT_NO_FATAL_FAILURE(pick("YMODEM Send…"));
    ASSERT_NO_FATAL_FAILURE(choosefile(shell, out + "/with blanks.bin"));
    progress("Sending");
    EXPECT_TRUE(journey::waituntil(120, [&] { return filetext(in + "/with blanks.bin") == odd; }))
        << "the file did not reach the host whole: " << filetext(in + "/with blanks.bin").size() << " bytes";
    progressgoes();
    EXPECT_TRUE(app.screenholds("got-48", 60)) << "rb ended well: " << app.screen();
}

TEST_F(XyJourney, XmodemReceiveFromTheMenuTakesWhatSxSends)
{
    REQUIRE_PEER("sx", "lrzsz");
    // 128-byte blocks (1K ones are noise until the settings allow them).
    // The file's own last bytes are SUBs, the byte sx pads its last block
    // with: a binary file keeps them, and the padding after them, since
    // XMODEM carries no length.
    const std::string random = randombytes(40000, 5) + std::string(5, '\x1a');
    const std::string padded = random + std::string((128 - random.size() % 128) % 128, '\x1a');
    // sx reads its file from a pipe the test fills: the rest goes only once
    // the progress dialog has been seen, which a fast transfer would
    // otherwise have closed already.
    const std::string source = out + "/from the host.bin";
    ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
    // The hold falls between blocks: sx pads a block that a read leaves short.
    HeldFile held(source, random, 128 * 128);
    // XMODEM carries no name: the person says where the file goes, while sx
    // waits for as long as that takes (-O).
    journey::typeline(shell, "cd '" + out + "' && sx -O -b 'from the host.bin'; echo sent-$((6*7))");
    ASSERT_TRUE(app.screenholds("receive command now", 60)) << app.screen();
    ASSERT_NO_FATAL_FAILURE(pick("XMODEM Receive…"));
    const std::string arrived = in + "/arrived.bin";
    ASSERT_NO_FATAL_FAILURE(choosefile(shell, arrived));
    progress("Receiving");
    held.release();
    EXPECT_TRUE(journey::waituntil(180, [&] { return filetext(arrived) == padded; }))
        << "the file did not arrive whole: " << filetext(arrived).size() << " bytes for " << padded.size();
    progressgoes();
    // A ".bin" is an archive: it is opened only if the person agrees; they decline.
    journeyhelpers::declineopening();
    EXPECT_TRUE(app.screenholds("sent-42", 60)) << "sx ended well: " << app.screen();
    struct stat st;
    ASSERT_EQ(stat(arrived.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << "a received file is never executable";
}

// XMODEM names no file: the chooser proposes one in the folder received
// files go to, and a person who just presses Return finds it there.
TEST_F(XyJourney, XmodemReceiveTakenAsProposedLandsInTheDownloadFolder)
{
    REQUIRE_PEER("sx", "lrzsz");
    const std::string text = "a line from the host\n";
    std::ofstream(out + "/note", std::ios::binary) << text;
    journey::typeline(shell, "cd '" + out + "' && sx -O note; echo sent-$((6*9))");
    ASSERT_TRUE(app.screenholds("receive command now", 60)) << app.screen();
    ASSERT_NO_FATAL_FAILURE(pick("XMODEM Receive…"));
    journey::Window dlg = journeyhelpers::newfront(shell);
    ASSERT_TRUE(dlg.ok()) << "no file chooser: " << journey::windowtitles();
    journey::key(dlg, "Return");
    const std::string docs = desk.home.path + "/Downloads";
    // The proposed name, with the text suffix the settings add by default.
    EXPECT_TRUE(journey::waituntil(120,
                                   [&] {
                                       return filetext(docs + "/received file.txt").rfind(text, 0) == 0 ||
                                           filetext(docs + "/received file").rfind(text, 0) == 0;
                                   }))
        << "nothing arrived in " << docs << "; the home holds:\n"
        << journey::run({"find", desk.home.path, "-name", "received*"}, 10).out;
    EXPECT_TRUE(app.screenholds("sent-54", 60)) << "sx ended well: " << app.screen();
}

TEST_F(XyJourney, YmodemReceiveFromTheMenuPutsSbsFilesInTheTransferFolder)
{
    REQUIRE_PEER("sb", "lrzsz");
    const std::string spaced = "spaced\r\nout\n";
    std::ofstream(out + "/a name with blanks", std::ios::binary) << spaced;
    std::ofstream(out + "/empty", std::ios::binary) << "";
    // The batch's last file keeps the progress dialog up while it is looked at.
    const std::string bulk = randombytes(160000, 6);
    std::ofstream(out + "/bulk", std::ios::binary) << bulk;
    // YMODEM names its files: they go to the transfer folder, the desktop's download folder until another is chosen.
    journey::typeline(shell, "cd '" + out + "' && sb -O -b 'a name with blanks' empty bulk; echo sent-$((6*8))");
    // sb says nothing while it waits.  It waits for as long as the person
    // takes to reach the menu (-O): by itself it would start ZMODEM after
    // twenty seconds, which the automatic receive would take instead.
    ASSERT_TRUE(app.screenholds("sent-$((6*8))", 60)) << app.screen();
    ASSERT_NO_FATAL_FAILURE(pick("YMODEM Receive…"));
    progress("Receiving");
    const std::string docs = desk.home.path + "/Downloads/";
    struct stat st;
    EXPECT_TRUE(journey::waituntil(120,
                                   [&] {
                                       return filetext(docs + "a name with blanks") == spaced &&
                                           stat((docs + "empty").c_str(), &st) == 0 && filetext(docs + "bulk") == bulk;
                                   }))
        << "the batch did not arrive whole: " << filetext(docs + "bulk").size() << " bytes of bulk";
    EXPECT_EQ(filetext(docs + "empty"), "");
    progressgoes();
    EXPECT_TRUE(app.screenholds("sent-48", 60)) << "sb ended well: " << app.screen();
}

// A YMODEM batch whose folder cannot take its file (a file stands where the
// download folder should be; root, as the tests run, passes permissions but
// not that): the alert names the file and the system's reason, sb is stopped
// (it does not end well), and nothing is written anywhere.
TEST_F(XyJourney, YmodemReceiveIntoAFolderThatCannotTakeItStopsSbAndSaysWhy)
{
    REQUIRE_PEER("sb", "lrzsz");
    const std::string downloads = desk.home.path + "/Downloads";
    rmdir(downloads.c_str());
    std::ofstream(downloads) << "not a folder\n";
    std::ofstream(out + "/refused.dat", std::ios::binary) << randombytes(20000, 7);
    journey::typeline(shell, "cd '" + out + "' && sb -O -k -b refused.dat; echo sent-$((6*7))-$?");
    ASSERT_TRUE(app.screenholds("sent-$((6*7))", 60)) << app.screen();
    ASSERT_NO_FATAL_FAILURE(pick("YMODEM Receive…"));
    ASSERT_NO_FATAL_FAILURE(journeyhelpers::answercannotwrite(app));
    ASSERT_TRUE(app.screenholds("sent-42-", 120)) << app.screen();
    EXPECT_FALSE(app.screenholds("sent-42-0", 1)) << "sb was told all went well: " << app.screen();
    EXPECT_EQ(filetext(downloads), "not a folder\n");
    EXPECT_EQ(journey::run({"find", desk.home.path, "-name", "refused.dat"}, 10).out, out + "/refused.dat\n");
}

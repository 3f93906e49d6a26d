// Recording a beep sound from the Control menu with a WAV file as the audio
// input: the recorder's buttons, the sound kept as the session's 'snd ' 0
// "Beep sound", the beep and a macro's notification that play it (written to a WAV file in place of
// the speaker), Cancel, and a stored sound that cannot be played.
#include "menus/menus.h"

#include "actions/actionsint.h"
#include "app/eventloop.h"
#include "app/startup.h"
#include "config/fonts.h"
#include "config/settingsfile.h"
#include "core/mainloop.h"
#include "core/session.h"
#include "core/toolbox.h"
#include "platform/memory.h"
#include "platform/resources.h"
#include "platform/sampledsound.h"
#include "platform/sound.h"
#include "platform/soundio.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// What the recorder's script does on each pass.
struct Script {
    const char* last = "Save"; // the button that ends it: "Save" or "Cancel"
    int pressed = 0;           // 1: Record pressed
    std::string status;        // the status line when it ended
};

void drive(void* dlg, void* arg)
{
    auto* sc = static_cast<Script*>(arg);
    if (sc->pressed == 0) {
        sc->pressed = soundrecorderpress(dlg, "Record") ? 1 : -1;
        return;
    }
    // The input file ends by itself; then the last button.
    std::string st = soundrecorderstatus(dlg);
    if (st.find("Recorded") == 0 || sc->pressed < 0) {
        sc->status = st;
        soundrecorderpress(dlg, sc->last);
    }
}

struct BeepSound : ::testing::Test {
    testpeers::TempDir dir;
    SessionRecord* s = nullptr;
    SampledSound input;
    std::string inputpath, outputpath;

    void SetUp() override
    {
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        // Three tenths of a second of a square wave at 8 kHz.
        input.rate = 8000;
        for (int i = 0; i < 2400; i++)
            input.samples.push_back(uint8_t((i / 10) % 2 ? 200 : 56));
        inputpath = dir.path + "/input.wav";
        outputpath = dir.path + "/played.wav";
        std::ofstream(inputpath, std::ios::binary) << wavbuild(input);
        setsoundinputfile(inputpath);
        setsoundoutputfile(outputpath);
        static char arg0[] = "quorvel";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(quorvel_startup(1, argv), 0);
        ASSERT_EQ(newconn("Beeper", "", kConnEditOnly), 0);
        s = emdp;
        lastbeep = 0;
    }
    void TearDown() override
    {
        setsoundrecorderscript(nullptr, nullptr);
        setsoundinputfile("");
        setsoundoutputfile("");
        if (s && !invalidconn(s)) {
            s->settings.dontbeep = 0;
            getcontext(s);
            s->tw.edited = 0;
            closesessionwindow(s);
        }
    }
    // The 'snd ' 0 where the session keeps its settings, and its name.
    std::string stored(std::string* name)
    {
        std::string out;
        if (reopenconfig(s, fsRdPerm, 0, 0) != 0)
            return "(no document)";
        if (Handle h = get1resource(fourcc("snd "), 0)) {
            out.assign(reinterpret_cast<const char*>(hptr(h)), gethandlesize(h));
            int16_t id;
            ResType type;
            uint8_t n[256];
            getresinfo(h, &id, &type, n);
            *name = std::string(reinterpret_cast<const char*>(n + 1), n[0]);
        }
        closeconfig(s, 0);
        return out;
    }
    SampledSound played()
    {
        SampledSound got;
        const std::string wav = slurp(outputpath);
        std::string why;
        EXPECT_TRUE(wavparse(reinterpret_cast<const uint8_t*>(wav.data()), wav.size(), &got, &why)) << why;
        return got;
    }
};

} // namespace

TEST_F(BeepSound, ARecordedSoundBecomesTheSessionsBeep)
{
    EXPECT_EQ(macrecords(), 1) << "an input file is an input";
    Script sc;
    setsoundrecorderscript(drive, &sc);
    menuctrl(3);
    EXPECT_EQ(sc.pressed, 1) << "Record could not be pressed";
    EXPECT_EQ(sc.status, "Recorded 0.3 seconds.");
    ASSERT_NE(s->settings.beepsound, nullptr) << "Save kept no sound";

    // Kept in the session's settings as 'snd ' 0 "Beep sound", samples as recorded.
    std::string name;
    const std::string snd = stored(&name);
    EXPECT_EQ(name, "Beep sound");
    SampledSound kept;
    std::string why;
    ASSERT_TRUE(sndparse(reinterpret_cast<const uint8_t*>(snd.data()), snd.size(), &kept, &why)) << why << snd.size();
    EXPECT_EQ(kept.rate, input.rate);
    EXPECT_EQ(kept.samples, input.samples);

    // The beep plays it, once in 20 ticks, and not at all when the session is silenced.
    const int32_t plays = sndplaycount(), beeps = beepcount();
    EXPECT_EQ(beep(), 1u);
    EXPECT_EQ(sndplaycount(), plays + 1);
    EXPECT_EQ(beepcount(), beeps) << "the system beep sounded instead of the session's";
    SampledSound heard = played();
    EXPECT_EQ(heard.rate, input.rate);
    EXPECT_EQ(heard.samples, input.samples);
    EXPECT_EQ(beep(), 0u);
    lastbeep = 0;
    s->settings.dontbeep = 1;
    EXPECT_EQ(beep(), 0u);
    EXPECT_EQ(sndplaycount(), plays + 1);
    s->settings.dontbeep = 0;
    // A macro's notification plays it too.
    ctltoken(Action{'C', 'N'});
    EXPECT_EQ(sndplaycount(), plays + 2);
    EXPECT_EQ(beepcount(), beeps);

    // Removing it (item 4) brings the system beep back.
    menuctrl(4);
    EXPECT_EQ(s->settings.beepsound, nullptr);
    EXPECT_EQ(stored(&name), "");
    lastbeep = 0;
    EXPECT_EQ(beep(), 1u);
    EXPECT_EQ(beepcount(), beeps + 1);
    EXPECT_EQ(sndplaycount(), plays + 2);
}

TEST_F(BeepSound, CancelAndAnUnreadableInputKeepTheOldSound)
{
    struct Case {
        const char* name;
        std::string input; // empty: the good file
        const char* last;
        const char* status;
    } cases[] = {
        {"cancelled", "", "Cancel", "Recorded 0.3 seconds."},
        {"not a WAV file", "RIFF....junk", "Save", "cannot be read: not a WAV file"},
        {"no such file", "-", "Save", "cannot be read: not a WAV file"},
    };
    const std::string old = sndbuild(SampledSound{11025, {1, 2, 3}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disposehandle(s->settings.beepsound);
        s->settings.beepsound = newhandlefrom(old.data(), old.size());
        if (!c.input.empty()) {
            const std::string path = dir.path + "/bad.wav";
            std::remove(path.c_str());
            if (c.input != "-")
                std::ofstream(path, std::ios::binary) << c.input;
            setsoundinputfile(path);
        } else {
            setsoundinputfile(inputpath);
        }
        Script sc;
        sc.last = c.last;
        setsoundrecorderscript(drive, &sc);
        // Save stays disabled when nothing was recorded: the script cancels.
        if (!c.input.empty())
            setsoundrecorderscript(
                [](void* dlg, void* arg) {
                    auto* sc = static_cast<Script*>(arg);
                    if (sc->pressed == 0) {
                        soundrecorderpress(dlg, "Record");
                        sc->pressed = 1;
                        return;
                    }
                    sc->status = soundrecorderstatus(dlg);
                    EXPECT_FALSE(soundrecorderpress(dlg, "Save")) << "Save with nothing recorded";
                    soundrecorderpress(dlg, "Cancel");
                },
                &sc);
        menuctrl(3);
        EXPECT_NE(sc.status.find(c.status), std::string::npos) << sc.status;
        ASSERT_NE(s->settings.beepsound, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(hptr(s->settings.beepsound)),
                              gethandlesize(s->settings.beepsound)),
                  old);
    }
}

TEST_F(BeepSound, AStoredSoundThatCannotBePlayedBeepsTheSystemBeep)
{
    // Compressed samples from an older document: the system beep, nothing written.
    std::string snd = sndbuild(SampledSound{22050, {1, 2, 3, 4}});
    snd[40] = char(0xFE);
    s->settings.beepsound = newhandlefrom(snd.data(), snd.size());
    std::remove(outputpath.c_str());
    const int32_t plays = sndplaycount(), beeps = beepcount();
    EXPECT_EQ(beep(), 1u);
    EXPECT_EQ(beepcount(), beeps + 1);
    EXPECT_EQ(sndplaycount(), plays);
    EXPECT_EQ(slurp(outputpath), "");
}

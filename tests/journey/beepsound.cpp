// Recording a beep sound as a person does: Control > Record Beep… in a shell
// window, Record and Save in the recorder, then the host's bell plays the
// recording.  A WAV file stands in for the microphone and another for the
// speaker (QUORVEL_SOUND_INPUT and QUORVEL_SOUND_OUTPUT).
#include "platform/sampledsound.h"
#include "support/golden.h"
#include "support/journey.h"

#include "helpers.h"

#include <cstdlib>
#include <fstream>

using journey::Journey;

namespace {

SampledSound wavfile(const std::string& path)
{
    const std::string bytes = journeyhelpers::filetext(path);
    SampledSound s;
    wavparse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &s, nullptr);
    return s;
}

} // namespace

TEST_F(Journey, ARecordedBeepSoundPlaysAtTheHostsBell)
{
    // Half a second of a rising saw at 11 kHz.
    SampledSound voice;
    voice.rate = 11025;
    for (int i = 0; i < 5512; i++)
        voice.samples.push_back(uint8_t(i * 3));
    const std::string in = desk.home.path + "/microphone.wav", out = desk.home.path + "/speaker.wav";
    std::ofstream(in, std::ios::binary) << wavbuild(voice);
    setenv("QUORVEL_SOUND_INPUT", in.c_str(), 1);
    setenv("QUORVEL_SOUND_OUTPUT", out.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(app.start(desk));
    unsetenv("QUORVEL_SOUND_INPUT");
    unsetenv("QUORVEL_SOUND_OUTPUT");
    journey::Window shell = journeyhelpers::newshell();
    ASSERT_TRUE(shell.ok());
    journey::typeline(shell, "echo ready-$((6*7))");
    ASSERT_TRUE(app.screenholds("ready-42")) << app.screen() << app.lasterror;

    std::string why;
    ASSERT_TRUE(journey::menupick(shell, {"Control", "Record Beep\u2026"}, &why)) << why;
    journey::Window rec = journey::findwindow("Record Beep Sound", 30);
    ASSERT_TRUE(rec.ok()) << journey::windowtitles();
    ASSERT_TRUE(journey::clicktext(rec, "Record", &why)) << why;
    ASSERT_TRUE(journey::textshown(rec, "Recorded 0.5 seconds.", 20)) << "the recording did not end";
    expectsame(journey::picture(rec), testpeers::sourcedir() + "/tests/fixtures/journey/recordbeep.png", 100);
    ASSERT_TRUE(journey::clicktext(rec, "Save", &why)) << why;
    ASSERT_TRUE(journey::waituntil(20, [] { return !journey::findwindow("Record Beep Sound", 0).ok(); }))
        << "the recorder stayed: " << journey::windowtitles();
    EXPECT_EQ(journeyhelpers::filetext(out), "") << "saving played the sound";

    // The host rings the bell: the session's sound plays, as it was recorded.
    journey::typeline(shell, "printf 'bell-\\a%s\\n' $((6*8))");
    ASSERT_TRUE(app.screenholds("bell-48")) << app.screen() << app.lasterror;
    SampledSound heard;
    EXPECT_TRUE(journey::waituntil(20, [&] {
        heard = wavfile(out);
        return !heard.samples.empty();
    })) << "the bell played nothing";
    EXPECT_EQ(heard.rate, voice.rate);
    EXPECT_EQ(heard.samples, voice.samples);
}

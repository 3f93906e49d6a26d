// Sampled sounds: the 'snd ' resources a document may hold (well formed,
// extended, cut or lying about their lengths) and the WAV files the
// recorder reads and the player writes.
#include "platform/sampledsound.h"

#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A square wave around the midpoint 128 of unsigned 8-bit samples: eight samples at 68, eight at
// 188, and so on. Swapped, shifted or missing samples show up in a comparison.
SampledSound tone(uint32_t rate, size_t n)
{
    SampledSound s;
    s.rate = rate;
    for (size_t i = 0; i < n; i++)
        s.samples.push_back(uint8_t(128 + ((i / 8) % 2 ? 60 : -60)));
    return s;
}

bool parse(const std::string& b, SampledSound* out, std::string* why)
{
    return sndparse(reinterpret_cast<const uint8_t*>(b.data()), b.size(), out, why);
}

// A format-2 resource with an extended header: `channels` channels of `bits`-bit samples.
std::string extended(uint16_t channels, uint16_t bits, const std::vector<int>& frames, uint32_t claimed = 0)
{
    std::string s;
    bw_u16(s, 2);
    bw_u16(s, 0);
    bw_u16(s, 1);
    // The high bit says that the command's parameter is an offset to the sound header; without it
    // the command must not count as a buffer command.
    bw_u16(s, 0x8000 | 81);
    bw_u16(s, 0);
    // The header follows directly: format, reference count and command count take 6 bytes and the
    // one command takes 8, which makes 14.
    bw_u32(s, 14);
    bw_u32(s, 0);
    bw_u32(s, channels);
    // Rates are 16.16 fixed point, so whole hertz go in the upper half.
    bw_u32(s, 11025u << 16);
    bw_u32(s, 0);
    bw_u32(s, 0);
    bw_u8(s, 0xFF);
    bw_u8(s, 60);
    bw_u32(s, claimed ? claimed : uint32_t(frames.size()));
    s.append(22, '\0');
    bw_u16(s, bits);
    s.append(14, '\0');
    for (int v : frames)
        for (uint16_t c = 0; c < channels; c++) {
            if (bits == 8)
                bw_u8(s, uint8_t(c == 0 ? v : 0));
            else
                bw_u16(s, uint16_t(c == 0 ? (v - 128) * 256 : 0x7FFF));
        }
    return s;
}

} // namespace

TEST(SampledSound, ABuiltResourceReadsBackAndLiesAreRefused)
{
    const SampledSound t = tone(22050, 300);
    const std::string good = sndbuild(t);
    SampledSound got;
    std::string why;
    ASSERT_TRUE(parse(good, &got, &why)) << why;
    EXPECT_EQ(got.rate, 22050u);
    EXPECT_EQ(got.samples, t.samples);

    // The classic 22 kHz rate in 16.16 rounds to the nearest Hz.
    std::string classic = good;
    // 0x56EE is 22254 and the fraction 0x8BA3 is about 0.55, so the nearest whole rate is 22255;
    // cutting the fraction off would give 22254.
    const uint8_t rate22k[] = {0x56, 0xEE, 0x8B, 0xA3};
    classic.replace(28, 4, reinterpret_cast<const char*>(rate22k), 4);
    ASSERT_TRUE(parse(classic, &got, &why)) << why;
    EXPECT_EQ(got.rate, 22255u);

    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    // Overwrites bytes in a copy of the good resource, keeping its length. The offsets used below
    // follow the built layout: the command at 12, its offset at 16, the sound header at 20, and in
    // that the sample count at 24, the rate at 28 and the encoding at 40.
    auto patched = [&](size_t at, std::vector<uint8_t> v) {
        std::string b = good;
        for (size_t i = 0; i < v.size(); i++)
            b[at + i] = char(v[i]);
        return b;
    };
    const Case bad[] = {
        {"empty", "", "empty"},
        {"unknown format", patched(0, {0, 3}), "format"},
        {"a note synthesizer", patched(4, {0, 1}), "not a sampled"},
        {"header past the end", patched(16, {0, 0, 0x10, 0}), "outside"},
        {"more samples than there are", patched(24, {0, 0, 0x10, 0}), "past its end"},
        {"cut inside the header", good.substr(0, 30), "cut short"},
        {"cut inside the commands", good.substr(0, 14), "cut short"},
        {"no rate", patched(28, {0, 0, 0, 0}), "rate"},
        {"compressed", patched(40, {0xFE}), "compressed"},
        {"unknown header", patched(40, {0x42}), "unknown kind"},
        {"no buffer command", patched(12, {0, 3}), "no samples"},
        {"a command without its offset flag", patched(12, {0, 81}), "no samples"},
        {"extended, too many frames", extended(2, 16, {1, 2, 3}, 4000), "past its end"},
        {"extended, 12-bit samples", extended(1, 12, {}), "cannot be played"},
        {"extended, no channels", extended(0, 8, {}), "cannot be played"},
    };
    for (const Case& c : bad) {
        // Cleared so that a message left from the case before cannot satisfy the search.
        why.clear();
        EXPECT_FALSE(parse(c.bytes, &got, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

TEST(SampledSound, ExtendedHeadersKeepTheFirstChannel)
{
    struct Case {
        uint16_t channels, bits;
    } cases[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}, {6, 16}};
    // Covers the midpoint and values near both ends. The same numbers must come back for each
    // layout, whatever the sample width.
    const std::vector<int> frames = {128, 10, 250, 128, 64};
    for (const Case& c : cases) {
        SampledSound got;
        std::string why;
        ASSERT_TRUE(parse(extended(c.channels, c.bits, frames), &got, &why)) << c.channels << "x" << c.bits << why;
        EXPECT_EQ(got.rate, 11025u);
        EXPECT_EQ(got.samples, std::vector<uint8_t>({128, 10, 250, 128, 64})) << c.channels << "x" << c.bits;
    }
}

TEST(SampledSound, WavFilesOfEachSampleSize)
{
    const SampledSound t = tone(8000, 101); // an odd count: the data chunk is padded
    const std::string wav = wavbuild(t);
    EXPECT_EQ(wav.size() % 2, 0u);
    SampledSound got;
    std::string why;
    ASSERT_TRUE(wavparse(reinterpret_cast<const uint8_t*>(wav.data()), wav.size(), &got, &why)) << why;
    EXPECT_EQ(got.rate, 8000u);
    EXPECT_EQ(got.samples, t.samples);

    // 16, 24 and 32 bits, stereo: the first channel's top byte.
    auto le = [](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            s += char((v >> (8 * i)) & 0xFF);
    };
    for (int bytes : {2, 3, 4}) {
        std::string w = "RIFF";
        // The RIFF length is left at zero and the file must still parse, so the reader may not
        // depend on it.
        le(w, 0, 4);
        w += "WAVEfmt ";
        le(w, 16, 4);
        le(w, 1, 2);
        le(w, 2, 2);
        le(w, 44100, 4);
        le(w, 44100u * 2 * bytes, 4);
        le(w, 2 * bytes, 2);
        le(w, 8 * bytes, 2);
        w += "LIST";
        // The chunk holds 3 bytes but takes up 4. A reader that forgot the pad byte would look for
        // the data chunk one byte too early.
        le(w, 3, 4);
        w += "abc";
        w += '\0'; // an odd chunk and its pad
        w += "data";
        le(w, 3 * 2 * bytes, 4);
        for (uint32_t v : {0u, 0x80000000u, 0x7FFFFFFFu}) {
            // Keeps the top bytes of a 32-bit sample: 0x80000000 becomes 0x8000 at two bytes. Its
            // signed top byte plus 128 gives 0, while 0 gives 128 and 0x7FFFFFFF gives 255. The
            // second channel's bytes match none of these.
            le(w, v >> (8 * (4 - bytes)), bytes);
            le(w, 0x12345678, bytes);
        }
        ASSERT_TRUE(wavparse(reinterpret_cast<const uint8_t*>(w.data()), w.size(), &got, &why)) << bytes << why;
        EXPECT_EQ(got.rate, 44100u);
        EXPECT_EQ(got.samples, std::vector<uint8_t>({128, 0, 255})) << bytes;
        // At most the samples asked for.
        ASSERT_TRUE(wavparse(reinterpret_cast<const uint8_t*>(w.data()), w.size(), &got, &why, 2));
        EXPECT_EQ(got.samples.size(), 2u);
    }

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string floats = wav;
    // Offset 20 is the format tag, after 12 bytes of RIFF header and 8 of chunk header. The rate
    // follows at 24, and the data chunk starts at 36.
    floats[20] = 3; // IEEE float
    std::string norate = wav;
    norate.replace(24, 4, std::string(4, '\0'));
    const Case bad[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + wav.substr(4)},
        {"no format chunk", wav.substr(0, 12) + wav.substr(36)},
        {"float samples", floats},
        {"no rate", norate},
        {"cut inside the format", wav.substr(0, 26)},
        {"no data chunk", wav.substr(0, 36)},
    };
    for (const Case& c : bad) {
        why.clear();
        EXPECT_FALSE(wavparse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &got, &why)) << c.name;
        // Only the presence of a reason is checked here, not its wording.
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

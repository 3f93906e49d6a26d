// The 'snd ' resource and WAV readers and writers.
#include "platform/sampledsound.h"

#include "platform/bytes.h"

namespace {

// Converts sounds between raw bytes and SampledSound, both ways for 'snd ' resources and for WAV
// files. The readers move ByteReader cursors over the input and reduce what they accept to 8-bit
// offset binary from the first channel; sndparse looks for the buffer command and passes its
// offset to readheader, which takes the samples. A refusal goes through fail, and the output may
// by then be partly filled, so callers use it only on true. The writers append fields in file
// order, so offsets and lengths written early must match what follows.
constexpr uint16_t kSampledSynth = 5;
constexpr uint16_t kBufferCmd = 81, kSoundCmd = 80, kDataOffsetFlag = 0x8000;
constexpr uint8_t kStdHeader = 0x00, kExtHeader = 0xFF, kCmpHeader = 0xFE;

bool fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

// The rate of a header: an unsigned 16.16 fixed-point number of Hz.
uint32_t fixedrate(uint32_t fixed)
{
    uint32_t hz = fixed >> 16;
    // Rounds to the nearest whole Hz: 0x56EE8BA3 has a fraction of at least 0x8000, so 22254
    // becomes 22255. The top value stays 65535 so that the rate still fits the 16 bits sndbuild
    // shifts it into.
    if ((fixed & 0xFFFF) >= 0x8000 && hz < 0xFFFF)
        hz++;
    return hz;
}

// Reads the sampled-sound header at `at` of the resource.
bool readheader(const ByteReader& whole, size_t at, SampledSound* out, std::string* why)
{
    if (at >= br_left(whole))
        return fail(why, "the sound's header lies outside it");
    ByteReader r = br_sub(whole, at, br_left(whole) - at);
    br_skip(r, 4); // the sample pointer: the samples follow the header
    // Its meaning depends on the encoding byte read below: samples for a standard header, channels
    // for an extended one.
    uint32_t count = br_u32(r);
    uint32_t rate = fixedrate(br_u32(r));
    br_skip(r, 8); // loop start and end
    uint8_t encode = br_u8(r);
    br_skip(r, 1); // base frequency
    if (!br_ok(r))
        return fail(why, "the sound's header is cut short");
    if (rate == 0)
        return fail(why, "the sound has no sample rate");
    out->rate = rate;
    out->samples.clear();
    if (encode == kStdHeader) {
        const uint8_t* s = br_span(r, count);
        if (!s)
            return fail(why, "the sound's samples run past its end");
        out->samples.assign(s, s + count);
        return true;
    }
    if (encode == kCmpHeader)
        return fail(why, "compressed sounds cannot be played");
    if (encode != kExtHeader)
        return fail(why, "the sound's header is of an unknown kind");
    // Extended: `count` was the number of channels.
    uint32_t channels = count;
    uint32_t frames = br_u32(r);
    br_skip(r, 10 + 4 + 4 + 4); // AIFF rate, marker chunk, instrument chunks, AES recording
    uint16_t bits = br_u16(r);
    br_skip(r, 14); // future use
    if (!br_ok(r))
        return fail(why, "the sound's header is cut short");
    // Non-zero channels keep `channels - 1` below from wrapping, and the limits keep a frame to 64
    // bytes, so the byte count stays far inside 64 bits.
    if (channels == 0 || channels > 32 || (bits != 8 && bits != 16))
        return fail(why, "the sound's samples are of a kind that cannot be played");
    const uint64_t bytes = uint64_t(frames) * channels * (bits / 8);
    // Checking the whole block first bounds the reserve by the data really present and lets the
    // loop read without testing each sample.
    if (bytes > br_left(r))
        return fail(why, "the sound's samples run past its end");
    out->samples.reserve(frames);
    for (uint32_t f = 0; f < frames; f++) {
        if (bits == 8) {
            out->samples.push_back(br_u8(r));
            br_skip(r, channels - 1);
        } else {
            // The high byte of a big-endian signed sample, with its sign bit flipped to make 128
            // the middle: 0x0000 gives 128, 0x8000 gives 0 and 0x7FFF gives 255.
            out->samples.push_back(uint8_t((br_u16(r) >> 8) ^ 0x80));
            br_skip(r, size_t(channels - 1) * 2);
        }
    }
    return true;
}

} // namespace

bool sndparse(const uint8_t* p, size_t n, SampledSound* out, std::string* why)
{
    ByteReader r = br_make(p, n);
    uint16_t format = br_u16(r);
    if (format == 1) {
        uint16_t kinds = br_u16(r);
        if (kinds > 16)
            return fail(why, "the sound names too many synthesizers");
        bool sampled = kinds == 0;
        for (uint16_t i = 0; i < kinds; i++) {
            sampled = sampled || br_u16(r) == kSampledSynth;
            br_skip(r, 4); // its init options
        }
        if (br_ok(r) && !sampled)
            return fail(why, "the sound is not a sampled sound");
    } else if (format == 2) {
        br_skip(r, 2); // reference count
    } else {
        return fail(why, br_ok(r) ? "the sound's format is unknown" : "the sound is empty");
    }
    uint16_t commands = br_u16(r);
    if (!br_ok(r))
        return fail(why, "the sound is cut short");
    for (uint16_t i = 0; i < commands; i++) {
        uint16_t cmd = br_u16(r);
        br_skip(r, 2);
        uint32_t param2 = br_u32(r);
        if (!br_ok(r))
            return fail(why, "the sound's commands are cut short");
        // The high bit marks param2 as an offset from the start of the resource, hence a fresh
        // reader over all of it. The first such command decides the result; others before it are
        // passed over.
        if ((cmd & kDataOffsetFlag) && ((cmd & 0x7FFF) == kBufferCmd || (cmd & 0x7FFF) == kSoundCmd))
            return readheader(br_make(p, n), param2, out, why);
    }
    return fail(why, "the sound holds no samples");
}

std::string sndbuild(const SampledSound& sound)
{
    std::string s;
    bw_u16(s, 1);             // format 1
    bw_u16(s, 1);             // one synthesizer:
    bw_u16(s, kSampledSynth); //   the sampled one,
    bw_u32(s, 0x80);          //   mono
    bw_u16(s, 1);             // one command: play the buffer that follows
    bw_u16(s, kDataOffsetFlag | kBufferCmd);
    bw_u16(s, 0);
    // The header's offset, the sum of the fields above: 2 + 2 + 2 + 4 + 2 + 2 + 2 + 4 = 20. It
    // changes with any field added before the header.
    bw_u32(s, 20);
    bw_u32(s, 0); // the samples follow the header
    bw_u32(s, uint32_t(sound.samples.size()));
    // Whole Hz in 16.16 form, 22050 becoming 0x56220000. A rate above 65535 would lose its high
    // bits.
    bw_u32(s, sound.rate << 16);
    bw_u32(s, 0);
    bw_u32(s, 0);
    bw_u8(s, kStdHeader);
    bw_u8(s, 60); // middle C
    bw_bytes(s, sound.samples.data(), sound.samples.size());
    return s;
}

bool wavparse(const uint8_t* p, size_t n, SampledSound* out, std::string* why, size_t maxsamples)
{
    ByteReader r = br_make(p, n);
    if (br_string(r, 4) != "RIFF")
        return fail(why, "not a WAV file");
    br_skip(r, 4);
    if (br_string(r, 4) != "WAVE")
        return fail(why, "not a WAV file");
    uint16_t kind = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveformat = false;
    while (br_ok(r) && br_left(r) >= 8) {
        std::string id = br_string(r, 4);
        uint32_t len = br_u32le(r);
        if (len > br_left(r))
            len = uint32_t(br_left(r)); // a cut data chunk keeps what is there
        // Cut out before r moves on, so the chunk stays readable when skipping an odd length's pad
        // byte runs off the end of the file.
        ByteReader chunk = br_sub(r, br_pos(r), len);
        br_skip(r, len + (len & 1));
        if (id == "fmt ") {
            kind = br_u16le(chunk);
            channels = br_u16le(chunk);
            rate = br_u32le(chunk);
            br_skip(chunk, 6);
            bits = br_u16le(chunk);
            if (!br_ok(chunk))
                return fail(why, "the WAV file's format is cut short");
            haveformat = true;
        } else if (id == "data") {
            if (!haveformat)
                return fail(why, "the WAV file has no format before its samples");
            if (kind != 1 && kind != 0xFFFE)
                return fail(why, "the WAV file's samples are not PCM");
            if (channels == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || rate == 0 || rate > 0xFFFF)
                return fail(why, "the WAV file's samples are of a kind that cannot be read");
            const size_t frame = size_t(channels) * (bits / 8);
            // Division drops an incomplete last frame: 10 bytes of 16-bit stereo, at 4 bytes a
            // frame, give 2 frames.
            size_t frames = len / frame;
            if (frames > maxsamples)
                frames = maxsamples;
            out->rate = rate;
            out->samples.clear();
            out->samples.reserve(frames);
            for (size_t f = 0; f < frames; f++) {
                // A reader over just the first channel's sample of frame f. For 24 bits the top
                // byte is at index 2.
                ByteReader s = br_sub(chunk, f * frame, bits / 8);
                uint8_t v;
                if (bits == 8)
                    v = br_u8(s);
                else // little-endian signed: the top byte, made offset binary
                    v = uint8_t(br_u8at(s, bits / 8 - 1) ^ 0x80);
                out->samples.push_back(v);
            }
            return true;
        }
    }
    return fail(why, "the WAV file holds no samples");
}

std::string wavbuild(const SampledSound& sound)
{
    auto le16 = [](std::string& s, uint16_t v) {
        s += char(v & 0xFF);
        s += char(v >> 8);
    };
    auto le32 = [&](std::string& s, uint32_t v) {
        le16(s, uint16_t(v & 0xFFFF));
        le16(s, uint16_t(v >> 16));
    };
    const uint32_t n = uint32_t(sound.samples.size());
    std::string s = "RIFF";
    // Counts everything after this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // chunk's head, then the samples and pad byte. Three samples give 40, while the data length
    // below stays 3.
    le32(s, 36 + n + (n & 1));
    s += "WAVEfmt ";
    le32(s, 16);
    le16(s, 1); // PCM
    le16(s, 1); // mono
    le32(s, sound.rate);
    le32(s, sound.rate); // bytes a second
    le16(s, 1);          // bytes a frame
    le16(s, 8);
    s += "data";
    le32(s, n);
    s.append(reinterpret_cast<const char*>(sound.samples.data()), n);
    if (n & 1)
        s += '\0';
    return s;
}

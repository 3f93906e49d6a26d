// SSH zlib streams: our deflate against Python's zlib both ways, the exact codes of
// the edge cases, and hostile streams that inflate must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ssh/sshhelpers.h"
#include "ssh/sshkeys.h"
#include "ssh/sshzlib.h"
#include "support/peers.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct ZlibScope {
    SshKeyState state{};
    SshKeyState* saved = sshkeys;
    ZlibScope()
    {
        sshkeys = &state;
        EXPECT_EQ(zlib_compress_init(), 0);
        EXPECT_EQ(zlib_decompress_init(), 0);
    }
    ~ZlibScope()
    {
        zlib_freemem();
        sshkeys = saved;
    }
};

Bytes compressone(const Bytes& in)
{
    unsigned char* out = nullptr;
    int outlen = -1;
    EXPECT_EQ(zlib_compress_block(in.data(), int(in.size()), &out, &outlen), 1);
    Bytes r(out, out + outlen);
    if (out)
        safefree(out);
    return r;
}

// -1 for a refused stream, else the output.
int decompressone(const Bytes& in, Bytes* result)
{
    unsigned char* out = nullptr;
    int outlen = -1;
    int ok = zlib_decompress_block(in.data(), int(in.size()), &out, &outlen);
    result->assign(out, out + outlen);
    if (out)
        safefree(out);
    return ok ? 0 : -1;
}

// Packets travel to and from Python as 4-byte big-endian lengths and their bytes.
void writepackets(const std::string& path, const std::vector<Bytes>& packets)
{
    std::ofstream f(path, std::ios::binary);
    for (const auto& p : packets) {
        unsigned char len[4] = {(unsigned char)(p.size() >> 24), (unsigned char)(p.size() >> 16),
                                (unsigned char)(p.size() >> 8), (unsigned char)p.size()};
        f.write(reinterpret_cast<const char*>(len), 4);
        f.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    }
}

std::vector<Bytes> readpackets(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<Bytes> packets;
    for (size_t i = 0; i + 4 <= all.size();) {
        size_t n = (size_t(all[i]) << 24) | (size_t(all[i + 1]) << 16) | (size_t(all[i + 2]) << 8) | all[i + 3];
        i += 4;
        packets.emplace_back(all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(i + n));
        i += n;
    }
    return packets;
}

// Runs a Python filter over packets: the script reads `packets` and fills `out`.
std::vector<Bytes> pythonfilter(const std::string& body, const std::vector<Bytes>& packets)
{
    testpeers::TempDir dir;
    std::string in = dir.path + "/in", out = dir.path + "/out", script = dir.path + "/filter.py";
    writepackets(in, packets);
    std::ofstream(script) << "import sys, zlib, struct\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "packets, i = [], 0\n"
                             "while i < len(data):\n"
                             "    n = struct.unpack('>I', data[i:i+4])[0]\n"
                             "    packets.append(data[i+4:i+4+n]); i += 4 + n\n"
                             "out = []\n"
                          << body
                          << "open(sys.argv[2], 'wb').write(b''.join(struct.pack('>I', len(p)) + p for p in out))\n";
    std::string cmd = "python3 " + script + " " + in + " " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return readpackets(out);
}

std::vector<Bytes> samplepayloads()
{
    std::mt19937 rng(1950);
    std::vector<Bytes> v;
    v.push_back(bytesof("Hello, hello, hello world! Hello, hello, hello world!"));
    v.push_back({});
    v.push_back(Bytes(300, 'a'));
    v.push_back(bytesof("world! Hello")); // matches reaching into the earlier packets
    Bytes random(5000);
    for (auto& b : random)
        b = (unsigned char)rng();
    v.push_back(random);
    Bytes text;
    while (text.size() < 40000) {
        std::string w = "line " + std::to_string(rng() % 50) + " of the terminal session\r\n";
        text.insert(text.end(), w.begin(), w.end());
    }
    v.push_back(text);
    v.push_back({'x'});
    v.push_back({'x', 'y'});
    v.push_back(Bytes(70000, 0)); // longer than the window
    v.push_back(text);            // its first copy has left the window partly
    return v;
}

// Test-side bit writer for expected streams and hostile ones.
struct BitWriter {
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    void bits(uint32_t v, int count)
    {
        for (int i = 0; i < count; i++) {
            acc |= ((v >> i) & 1) << n;
            if (++n == 8) {
                out.push_back((unsigned char)acc);
                acc = 0;
                n = 0;
            }
        }
    }
    void code(uint32_t c, int count) // Huffman codes, most significant bit first
    {
        for (int i = count - 1; i >= 0; i--)
            bits((c >> i) & 1, 1);
    }
    Bytes done()
    {
        Bytes r = out;
        if (n)
            r.push_back((unsigned char)acc);
        return r;
    }
};

} // namespace

TEST(Compression, OurStreamInflatesWithPythonPacketByPacket)
{
    REQUIRE_PEER("python3", "python3");
    ZlibScope scope;
    auto payloads = samplepayloads();
    std::vector<Bytes> packets;
    for (const auto& p : payloads)
        packets.push_back(compressone(p));
    auto back = pythonfilter("d = zlib.decompressobj()\n"
                             "for p in packets:\n"
                             "    out.append(d.decompress(p))\n",
                             packets);
    ASSERT_EQ(back.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); i++)
        EXPECT_EQ(back[i], payloads[i]) << "packet " << i;

    // And our own inflate reads it the same way.
    for (size_t i = 0; i < payloads.size(); i++) {
        Bytes out;
        ASSERT_EQ(decompressone(packets[i], &out), 0);
        EXPECT_EQ(out, payloads[i]) << "packet " << i;
    }
}

TEST(Compression, PythonStreamsInflateWithOurs)
{
    REQUIRE_PEER("python3", "python3");
    auto payloads = samplepayloads();
    struct {
        const char* what;
        const char* script;
    } streams[] = {
        {"fixed Huffman, sync flush",
         "c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)\n"
         "for p in packets:\n"
         "    out.append(c.compress(p) + c.flush(zlib.Z_SYNC_FLUSH))\n"},
        {"dynamic Huffman, partial flush",
         "c = zlib.compressobj(6)\n"
         "for p in packets:\n"
         "    out.append(c.compress(p) + c.flush(zlib.Z_PARTIAL_FLUSH))\n"},
        {"stored blocks",
         "c = zlib.compressobj(0)\n"
         "for p in packets:\n"
         "    out.append(c.compress(p) + c.flush(zlib.Z_SYNC_FLUSH))\n"},
    };
    for (const auto& s : streams) {
        SCOPED_TRACE(s.what);
        auto packets = pythonfilter(s.script, payloads);
        ZlibScope scope;
        ASSERT_EQ(packets.size(), payloads.size());
        for (size_t i = 0; i < payloads.size(); i++) {
            Bytes out;
            ASSERT_EQ(decompressone(packets[i], &out), 0) << "packet " << i;
            EXPECT_EQ(out, payloads[i]) << "packet " << i;
        }
    }
}

TEST(Compression, StreamsSplitAnywhereDecodeAlike)
{
    // A stored block (and every other step) split across two packets.
    ZlibScope scope;
    Bytes stored = {0x78, 0x01, 0x00, 0x05, 0x00, 0xfa, 0xff, 'h', 'e', 'l', 'l', 'o'};
    for (size_t cut = 0; cut <= stored.size(); cut++) {
        ASSERT_EQ(zlib_decompress_init(), 0);
        Bytes a(stored.begin(), stored.begin() + std::ptrdiff_t(cut)),
            b(stored.begin() + std::ptrdiff_t(cut), stored.end());
        Bytes out1, out2;
        ASSERT_EQ(decompressone(a, &out1), 0);
        ASSERT_EQ(decompressone(b, &out2), 0);
        out1.insert(out1.end(), out2.begin(), out2.end());
        EXPECT_EQ(out1, bytesof("hello")) << "cut at " << cut;
    }
}

TEST(Compression, HeaderFlushAndMatchCodes)
{
    ZlibScope scope;
    Bytes first = compressone(Bytes(300, 'a'));
    Bytes second = compressone({});

    // 78 9C, a fixed block; one literal, then distance-1 matches of 258 and 41;
    // the partial flush: end code, an empty fixed block, the next block's header.
    BitWriter w;
    w.bits(0x9C78, 16);
    w.bits(2, 3);
    w.code(0x30 + 'a', 8);
    w.code(0xC0 + 5, 8);  // symbol 285: length 258
    w.code(0, 5);         // distance 1
    w.code(273 - 256, 7); // symbol 273: lengths 35..42, extra 6 → 41
    w.bits(6, 3);
    w.code(0, 5);
    w.code(0, 7);
    w.bits(2, 3);
    w.code(0, 7);
    w.bits(2, 3);
    size_t whole = w.out.size();
    EXPECT_EQ(tohex(first), tohex(Bytes(w.out.begin(), w.out.begin() + std::ptrdiff_t(whole))));

    // The empty payload carries no header, only the flush bits.
    w.code(0, 7);
    w.bits(2, 3);
    w.code(0, 7);
    w.bits(2, 3);
    EXPECT_EQ(tohex(second), tohex(Bytes(w.out.begin() + std::ptrdiff_t(whole), w.out.end())));
    EXPECT_FALSE(second.empty());
}

// The matcher looks at no more than 32 positions of a hash chain, matching or not, so
// data whose three-byte groups all share one hash cannot make it walk the whole window:
// a repeat of the first group, behind 32 other groups of the same hash, is not found.
TEST(Compression, MatcherLooksAtMost32ChainPositions)
{
    auto hash = [](int a, int b, int c) { return (257 * a + 263 * b + 269 * c) % 2039; };
    Bytes data;
    for (int b = 'a'; b <= 'z' && data.empty(); b++) // the first group: 'T' and two bytes of bucket 0
        for (int c = 0; c < 256 && data.empty(); c++)
            if (hash('T', b, c) == 0)
                data = {'T', (unsigned char)b, (unsigned char)c};
    ASSERT_EQ(data.size(), 3u);
    int groups = 0;
    for (int a = 'a'; a <= 'z' && groups < 32; a++)
        for (int b = 'a'; b <= 'z' && groups < 32; b++)
            for (int c = 0; c < 256 && groups < 32; c++)
                if (hash(a, b, c) == 0 && c != 'T') {
                    data.insert(data.end(), {(unsigned char)a, (unsigned char)b, (unsigned char)c});
                    groups++;
                }
    ASSERT_EQ(groups, 32);
    data.insert(data.end(), data.begin(), data.begin() + 3);
    // Apart from the two copies of the first group, no three bytes repeat: all literals.
    for (size_t i = 0; i + 3 <= data.size(); i++)
        for (size_t j = i + 1; j + 3 <= data.size(); j++)
            if (!(i == 0 && j == data.size() - 3)) {
                ASSERT_FALSE(data[i] == data[j] && data[i + 1] == data[j + 1] && data[i + 2] == data[j + 2])
                    << i << " " << j;
            }

    ZlibScope scope;
    Bytes got = compressone(data);
    BitWriter w;
    w.bits(0x9C78, 16);
    w.bits(2, 3);
    for (unsigned char b : data)
        b < 144 ? w.code(0x30 + b, 8) : w.code(0x190 + (b - 144), 9);
    w.code(0, 7);
    w.bits(2, 3);
    w.code(0, 7);
    w.bits(2, 3);
    EXPECT_EQ(tohex(got), tohex(w.out)); // the last partial byte waits for the next packet
}

TEST(Compression, Length259GoesAs256Then3)
{
    ZlibScope scope;
    Bytes got = compressone(Bytes(260, 'b')); // one literal and a match of 259
    BitWriter w;
    w.bits(0x9C78, 16);
    w.bits(2, 3);
    w.code(0x30 + 'b', 8);
    w.code(0xC0 + 4, 8); // symbol 284: lengths 227..257, extra 29 → 256
    w.bits(29, 5);
    w.code(0, 5);
    w.code(1, 7); // symbol 257: length 3
    w.code(0, 5);
    w.code(0, 7);
    w.bits(2, 3);
    w.code(0, 7);
    w.bits(2, 3);
    EXPECT_EQ(tohex(got), tohex(w.out));
}

namespace {

Bytes zheader()
{
    return {0x78, 0x9C};
}

// A dynamic-block header whose code-length code gives length 1 to the two symbols named.
BitWriter dynamicheader(int hlitbits, int hdistbits, int symA, int symB)
{
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    BitWriter w;
    w.bits(0x9C78, 16);
    w.bits(4, 3); // BTYPE 10
    w.bits(uint32_t(hlitbits), 5);
    w.bits(uint32_t(hdistbits), 5);
    w.bits(15, 4); // all 19 code-length-code lengths
    for (int sym : order)
        w.bits(sym == symA || sym == symB ? 1 : 0, 3);
    return w;
}

struct HostileCase {
    const char* what;
    Bytes stream;
};

std::vector<HostileCase> hostilecases()
{
    std::vector<HostileCase> v;
    v.push_back({"not a zlib header", {0x78, 0x00, 0x01}});
    v.push_back({"preset dictionary", {0x78, 0xBB, 0, 0, 0, 1}});
    {
        BitWriter w;
        w.bits(0x9C78, 16);
        w.bits(7, 3); // BTYPE 11
        v.push_back({"reserved block type", w.done()});
    }
    v.push_back({"HLIT 287", dynamicheader(30, 0, 0, 1).done()});
    v.push_back({"HDIST 31", dynamicheader(0, 30, 0, 1).done()});
    {
        BitWriter w = dynamicheader(0, 0, 0, 16); // symbol 0 is code 0, 16 is code 1
        w.code(1, 1);
        w.bits(0, 2);
        v.push_back({"repeat with no previous length", w.done()});
    }
    {
        BitWriter w = dynamicheader(0, 0, 0, 18); // 0 → code 0, 18 → code 1
        w.code(1, 1);
        w.bits(127, 7); // 138 zeros
        w.code(1, 1);
        w.bits(127, 7); // 276 in all, past the 258 lengths
        v.push_back({"run past the lengths", w.done()});
    }
    {
        BitWriter w;
        w.bits(0x9C78, 16);
        w.bits(4, 3);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(15, 4);
        for (int i = 0; i < 19; i++)
            w.bits(1, 3); // nineteen codes of length 1
        v.push_back({"over-subscribed code lengths", w.done()});
    }
    {
        BitWriter w;
        w.bits(0x9C78, 16);
        w.bits(2, 3);
        w.code(0x30 + 'a', 8);
        w.code(1, 7);  // length 3
        w.code(30, 5); // distance code 30
        v.push_back({"distance code 30", w.done()});
    }
    {
        BitWriter w;
        w.bits(0x9C78, 16);
        w.bits(2, 3);
        w.code(0x30 + 'a', 8);
        w.code(1, 7);
        w.code(31, 5);
        v.push_back({"distance code 31", w.done()});
    }
    {
        BitWriter w;
        w.bits(0x9C78, 16);
        w.bits(2, 3);
        w.code(0x30 + 'a', 8);
        w.code(1, 7);
        w.code(1, 5); // distance 2, but only one byte has been output
        v.push_back({"distance before the start", w.done()});
    }
    {
        BitWriter w;
        w.bits(0x9C78, 16);
        w.bits(2, 3);
        w.code(0xC0 + 6, 8); // literal/length symbol 286
        v.push_back({"length symbol 286", w.done()});
    }
    {
        Bytes s = zheader();
        s.insert(s.end(), {0x00, 0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'});
        v.push_back({"stored length check wrong", s});
    }
    {
        BitWriter w; // a dynamic block with no end-of-block code
        w.bits(0x9C78, 16);
        w.bits(4, 3);
        w.bits(10, 5); // HLIT 267
        w.bits(0, 5);  // HDIST 1
        w.bits(15, 4);
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (int sym : order)
            w.bits(sym == 18 || sym == 1 ? 1 : 0, 3); // 1 → code 0, 18 → code 1
        w.code(1, 1);
        w.bits(127, 7); // 138 zeros
        w.code(1, 1);
        w.bits(107, 7); // 118 more
        w.code(1, 1);
        w.bits(0, 7); // 11 more: all 267 literal/length symbols, 256 included, have none
        w.code(0, 1); // the one distance code, length 1
        v.push_back({"block that cannot end", w.done()});
    }
    return v;
}

} // namespace

TEST(Compression, HostileStreamsAreRefused)
{
    for (const auto& c : hostilecases()) {
        SCOPED_TRACE(c.what);
        ZlibScope scope;
        Bytes out;
        EXPECT_EQ(decompressone(c.stream, &out), -1);
        EXPECT_TRUE(out.empty());
        // Once refused, the stream stays refused.
        EXPECT_EQ(decompressone(bytesof("more"), &out), -1);
    }
}

TEST(Compression, OutputPerPacketIsCapped)
{
    ZlibScope scope;
    Bytes big(ZLIB_MAXOUTPUT + 1000, 0);
    Bytes packet = compressone(big);
    Bytes out;
    EXPECT_EQ(decompressone(packet, &out), -1);

    // The same bytes in packets within the cap come through.
    ASSERT_EQ(zlib_compress_init(), 0);
    ASSERT_EQ(zlib_decompress_init(), 0);
    for (int i = 0; i < 10; i++) {
        Bytes part(32768, (unsigned char)i);
        ASSERT_EQ(decompressone(compressone(part), &out), 0);
        EXPECT_EQ(out, part);
    }
}

TEST(Compression, TruncatedStreamsWaitForMore)
{
    ZlibScope scope;
    auto payloads = samplepayloads();
    Bytes packet = compressone(payloads[0]);
    // Byte by byte, the stream yields exactly the payload and never fails.
    Bytes all, out;
    for (unsigned char b : packet) {
        ASSERT_EQ(decompressone({b}, &out), 0);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(all, payloads[0]);
}

TEST(Compression, NoneAndTheMethodList)
{
    EXPECT_EQ(compressions[0], &ssh_zlib);
    EXPECT_STREQ(ssh_zlib.name, "zlib");
    EXPECT_STREQ(ssh_comp_none.name, "none");
    unsigned char* out = nullptr;
    int outlen = 0;
    const unsigned char in[3] = {1, 2, 3};
    EXPECT_EQ(ssh_comp_none.compress(in, 3, &out, &outlen), 1);
    ASSERT_EQ(outlen, 3);
    EXPECT_EQ(tohex(out, 3), "010203");
    safefree(out);
}

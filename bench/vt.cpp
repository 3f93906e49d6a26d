// Throughput of the VT interpreter, painting off, against libvterm on the
// same streams: plain text, dense SGR colour changes, and scrolling inside a
// region.  Each stream is at least 50 MB, fed in 4 KB chunks like network data.
#include "core/session.h"
#include "terminal/screen.h"
#include "terminal/vt.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

// Each stream is built once, kept for the life of the program and fed to both interpreters in the
// same chunks, so a pair of rows differs only in the code that reads the bytes. Our side runs on a
// session reached through globals, set up before the loop and torn down after it. The replaced
// operator new below raises this counter for the whole program; feedours takes its difference
// around the feeding alone, which keeps the building of streams and the library's own allocations
// out of the figure.
std::atomic<uint64_t> allocations{0};

constexpr size_t kStreamBytes = 50u << 20;
constexpr size_t kChunk = 4096;
constexpr int kRows = 24;
constexpr int kCols = 80;

std::string repeatto(const std::string& unit, const std::string& prefix = std::string())
{
    std::string s = prefix;
    // The loop stops less than one unit past kStreamBytes, so this reservation is enough and the
    // string never moves while growing. Only whole units are added, so no escape sequence is cut
    // off at the end.
    s.reserve(kStreamBytes + unit.size());
    while (s.size() < kStreamBytes)
        s += unit;
    return s;
}

const std::string& plainstream()
{
    static const std::string s = [] {
        std::string unit;
        for (int line = 0; line < 24; line++) {
            for (int c = 0; c < 79; c++)
                unit += char('!' + (line * 7 + c) % 94);
            unit += "\r\n";
        }
        return repeatto(unit);
    }();
    return s;
}

const std::string& sgrstream()
{
    static const std::string s = [] {
        std::string unit;
        for (int i = 0; i < 40; i++) {
            // Both colours change for every two letters: i = 3 gives 33;41, as 9 % 8 is 1. The 40
            // steps print 80 cells, exactly one row.
            unit += "\x1b[" + std::to_string(30 + i % 8) + ";" + std::to_string(40 + (i * 3) % 8) + "m";
            unit += char('a' + i % 26);
            unit += char('A' + i % 26);
            // Bold and underline come on after every fifth step and go off after every ninth. The
            // last reset is at i = 35 and i = 39 turns them on again, so they carry over into the
            // next line up to i = 8.
            if (i % 5 == 4)
                unit += "\x1b[1;4m";
            if (i % 9 == 8)
                unit += "\x1b[0m";
        }
        unit += "\r\n";
        return repeatto(unit);
    }();
    return s;
}

const std::string& regionstream()
{
    static const std::string s = [] {
        std::string unit;
        for (int c = 0; c < 60; c++)
            unit += char('a' + c % 26);
        unit += "\r\n";
        // Region rows 2..23, cursor at its bottom: every line feed scrolls the region.
        return repeatto(unit, "\x1b[2;23r\x1b[23;1H");
    }();
    return s;
}

int32_t nobyte(uint8_t)
{
    return 0;
}

int32_t noflush()
{
    return 0;
}

std::unique_ptr<SessionRecord> makevtsession()
{
    auto s = std::make_unique<SessionRecord>();
    // The setup calls below take no session argument, so the global must point at this session
    // first. The caller clears it again before the session is destroyed.
    emdp = s.get();
    s->term.screen.screenrows = kRows;
    linelength = kCols;
    setcolormask();
    vt100reset();
    mode = kModeVt;
    vtmode = kVtGround;
    // Anything the interpreter sends back to the host is dropped here.
    s->transport.putbyte = nobyte;
    s->transport.flush = noflush;
    return s;
}

void feedours(benchmark::State& state, const std::string& stream)
{
    auto session = makevtsession();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.data());
    uint64_t allocs = 0;
    for (auto _ : state) {
        const uint64_t before = allocations.load();
        // Chunks ignore sequence boundaries: the colour unit is 466 bytes, so a 4096-byte chunk
        // can end inside an escape sequence and the parser must carry its state over. The last
        // chunk is just the remainder.
        for (size_t off = 0; off < stream.size(); off += kChunk)
            vt100str(p + off, std::min(kChunk, stream.size() - off));
        allocs += allocations.load() - before;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    // Per 2^20 bytes, over all iterations: 100 allocations in two passes of 50 MB give 1.
    state.counters["allocs_per_MB"] = double(allocs) / (double(state.iterations()) * double(stream.size()) / (1 << 20));
    ascii_free(session.get());
    emdp = nullptr;
}

void feedvterm(benchmark::State& state, const std::string& stream)
{
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 0);
    // Attaches the screen layer, so that libvterm also keeps a grid of cells and does not merely
    // parse. It belongs to vt and goes with vterm_free.
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (size_t off = 0; off < stream.size(); off += kChunk)
            vterm_input_write(vt, stream.data() + off, std::min(kChunk, stream.size() - off));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    vterm_free(vt);
}

void BM_Quorvel_Plain(benchmark::State& s)
{
    feedours(s, plainstream());
}
void BM_Libvterm_Plain(benchmark::State& s)
{
    feedvterm(s, plainstream());
}
void BM_Quorvel_Sgr(benchmark::State& s)
{
    feedours(s, sgrstream());
}
void BM_Libvterm_Sgr(benchmark::State& s)
{
    feedvterm(s, sgrstream());
}
void BM_Quorvel_RegionScroll(benchmark::State& s)
{
    feedours(s, regionstream());
}
void BM_Libvterm_RegionScroll(benchmark::State& s)
{
    feedvterm(s, regionstream());
}

} // namespace

// Counts our allocations while the interpreter runs (libvterm allocates with malloc).
void* operator new(size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like running out of memory, so a request for 0
    // bytes asks for 1.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    // Must stay free, to match the malloc in operator new above.
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

BENCHMARK(BM_Quorvel_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libvterm_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quorvel_Sgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libvterm_Sgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quorvel_RegionScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libvterm_RegionScroll)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

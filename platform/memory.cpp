/*
 * Implements handles as heap-allocated byte vectors with a lock count, alongside queries of the
 * system's memory and page-mapped blocks. Allocation exceptions are caught here and turned into
 * null or memFullErr, so callers test results instead. Both growing calls ask wouldmove first,
 * which keeps a locked handle's bytes at one address. The mapped blocks are separate from handles
 * and carry no size, so the caller has to remember it for remapping and unmapping.
 */
#include "platform/memory.h"
#include "platform/resources.h"

#include <sys/mman.h>
#include <algorithm>
#include <unistd.h>

#include <cstdint>
#include <new>

Handle newhandle(size_t n)
{
    Handle h = new (std::nothrow) HandleBlock;
    if (!h)
        return nullptr;
    try {
        h->bytes.assign(n, 0);
    } catch (...) {
        delete h;
        return nullptr;
    }
    return h;
}

Handle newhandlefrom(const void* p, size_t n)
{
    Handle h = newhandle(n);
    // With n at 0 the copy is skipped, so p may then be null.
    if (h && n)
        std::memcpy(h->bytes.data(), p, n);
    return h;
}

void disposehandle(Handle h)
{
    // A resource handle disposed of directly must not stay reachable from its file.
    if (h && h->resource)
        resforgethandle(h);
    delete h;
}

size_t gethandlesize(Handle h)
{
    return h ? h->bytes.size() : 0;
}

// A locked block must not move: it grows only into room it already has, as a
// block that the Memory Manager could not grow in place.
static bool wouldmove(Handle h, size_t n)
{
    // Capacity counts, not size: a locked block of 10 bytes with room for 16 may grow to 16 but
    // not to 17. Shrinking always passes.
    return h->locks > 0 && n > h->bytes.capacity();
}

OSErr sethandlesize(Handle h, size_t n)
{
    if (!h)
        return nilHandleErr;
    if (wouldmove(h, n))
        return memFullErr;
    try {
        h->bytes.resize(n, 0);
    } catch (...) {
        return memFullErr;
    }
    return noErr;
}

uint8_t* hptr(Handle h)
{
    return (h && !h->bytes.empty()) ? h->bytes.data() : nullptr;
}

void hlock(Handle h)
{
    if (h)
        h->locks++;
}

void hunlock(Handle h)
{
    // Locks nest, so a block is free to move only after as many unlocks as locks. An extra unlock
    // stops at 0 and cannot cancel a later lock.
    if (h && h->locks > 0)
        h->locks--;
}

OSErr ptrandhand(const void* p, Handle h, size_t n)
{
    if (!h)
        return nilHandleErr;
    // The overflow test comes first, because a wrapped sum would look small to wouldmove.
    if (n > SIZE_MAX - h->bytes.size() || wouldmove(h, h->bytes.size() + n))
        return memFullErr;
    try {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        h->bytes.insert(h->bytes.end(), b, b + n);
    } catch (...) {
        return memFullErr;
    }
    return noErr;
}

Handle handtohand(Handle h)
{
    if (!h)
        return nullptr;
    // The copy starts unlocked and belongs to no resource, whatever the state of h.
    return newhandlefrom(h->bytes.data(), h->bytes.size());
}

#include <cstdio>

static size_t freememoverride;

void setfreememoverride(size_t bytes)
{
    freememoverride = bytes;
}

size_t freemem()
{
    if (freememoverride)
        return freememoverride;
    FILE* f = std::fopen("/proc/meminfo", "r");
    // With no figure to be had, the answer is a huge one, so callers do not take memory to be
    // short.
    if (!f)
        return SIZE_MAX / 2;
    char line[128];
    size_t kb = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v;
        if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
            kb = size_t(v);
            found = true;
            break;
        }
    }
    std::fclose(f);
    return found ? kb * 1024 : SIZE_MAX / 2;
}

size_t physicalmemory()
{
    // Asked once: each ask is a system call, and the scrollback asks per stored line.
    static const size_t bytes = [] {
        // sysconf gives -1 for a value it cannot supply; 4 GiB is then assumed.
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        return pages > 0 && size > 0 ? size_t(pages) * size_t(size) : size_t(4) << 30;
    }();
    return bytes;
}

size_t residentmemory()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long total = 0, resident = 0;
    // The second field is the resident size in pages: 2500 pages of 4096 bytes make 10240000
    // bytes.
    const bool read = std::fscanf(f, "%llu %llu", &total, &resident) == 2;
    std::fclose(f);
    const long size = sysconf(_SC_PAGESIZE);
    return read && size > 0 ? size_t(resident) * size_t(size) : 0;
}

static size_t wholepages(size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds up: with 4096-byte pages, 1 gives 4096 and 4097 gives 8192. Zero counts as 1, because
    // mmap refuses an empty length.
    return (std::max<size_t>(bytes, 1) + page - 1) / page * page;
}

uint8_t* mapblock(size_t bytes)
{
    void* p = mmap(nullptr, wholepages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

uint8_t* remapblock(uint8_t* block, size_t oldbytes, size_t newbytes)
{
    // On success the old pointer must no longer be used, as the block may have moved. On null the
    // old block is still mapped and still the caller's to unmap.
    void* p = mremap(block, wholepages(oldbytes), wholepages(newbytes), MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void unmapblock(uint8_t* block, size_t bytes)
{
    // bytes must be the size last mapped or remapped, so that it rounds to the same pages.
    if (block)
        munmap(block, wholepages(bytes));
}

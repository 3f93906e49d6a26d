#include "platform/memory.h"
#include "platform/resources.h"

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

OSErr sethandlesize(Handle h, size_t n)
{
    if (!h)
        return nilHandleErr;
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
    if (h && h->locks > 0)
        h->locks--;
}

OSErr ptrandhand(const void* p, Handle h, size_t n)
{
    if (!h)
        return nilHandleErr;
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
    return newhandlefrom(h->bytes.data(), h->bytes.size());
}

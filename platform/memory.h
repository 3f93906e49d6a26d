// Handles: resizable, relocatable byte blocks addressed through one pointer.
#pragma once
#include "platform/types.h"
#include <vector>

struct HandleBlock {
    std::vector<uint8_t> bytes;
    int16_t locks = 0;
    void* resource = nullptr; // the resource entry this handle belongs to (platform/resources)
};
using Handle = HandleBlock*;

// A zero-filled handle of n bytes, or null when memory is short.
Handle newhandle(size_t n);
// A handle holding a copy of n bytes.
Handle newhandlefrom(const void* p, size_t n);
// Frees a handle (null: nothing). A resource handle must be released through the resource calls.
void disposehandle(Handle h);
size_t gethandlesize(Handle h);
// Resizes, keeping the bytes that fit and zero-filling growth; 0, or memFullErr
// (also when a locked handle would have to move: it never does).
OSErr sethandlesize(Handle h, size_t n);
// The handle's bytes (valid until the next resize), null for a null or empty handle.
uint8_t* hptr(Handle h);
void hlock(Handle h);
void hunlock(Handle h);
// Appends n bytes; 0, or memFullErr (a locked handle as for sethandlesize).
OSErr ptrandhand(const void* p, Handle h, size_t n);
// A copy of the handle, or null.
Handle handtohand(Handle h);
// Bytes the system could still give us (MemAvailable), capped at what fits in 64 bits.
size_t freemem();
// The machine's physical memory, and what this process holds resident now.
size_t physicalmemory();
size_t residentmemory();
// A test may pretend memory is short: 0 restores the real figure.
void setfreememoverride(size_t bytes);
// Blocks of whole pages taken straight from the system, for stores that grow
// large: a grow remaps the pages where a realloc might copy them, and pages
// are only taken as they are written.  Null when refused; sizes in bytes.
uint8_t* mapblock(size_t bytes);
uint8_t* remapblock(uint8_t* block, size_t oldbytes, size_t newbytes);
void unmapblock(uint8_t* block, size_t bytes);

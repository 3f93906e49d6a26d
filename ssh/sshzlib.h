// SSH compression: a zlib stream per direction for the whole connection. Our own
// deflate makes fixed-Huffman blocks and ends each packet with a partial flush; our
// own inflate takes stored, fixed and dynamic blocks and refuses malformed streams.
#pragma once
#include <cstddef>

struct SshCompressionEntry {
    const char* name;
    int (*compress_init)();
    // 1 and a new block from safemalloc (the caller frees it); 0 when memory ran out.
    int (*compress)(const unsigned char* block, int len, unsigned char** outblock, int* outlen);
    int (*decompress_init)();
    // 1 and a new block (null with length 0 when nothing came out); 0 for a bad stream,
    // after which the stream stays refused.
    int (*decompress)(const unsigned char* block, int len, unsigned char** outblock, int* outlen);
};

extern const SshCompressionEntry ssh_zlib, ssh_comp_none;
extern const SshCompressionEntry* const compressions[2];

// The most one packet may decompress to: an SSH-1 packet's largest size.
constexpr int ZLIB_MAXOUTPUT = 262144;

int zlib_compress_init();
int zlib_compress_block(const unsigned char* block, int len, unsigned char** outblock, int* outlen);
int zlib_decompress_init();
int zlib_decompress_block(const unsigned char* block, int len, unsigned char** outblock, int* outlen);
// Releases both streams of the current session.
void zlib_freemem();

// The SSH-1 key-file reader on arbitrary bytes after the first line: the
// public part alone (as the encrypted-or-not question reads it), then the
// whole key under a passphrase, in the clear or deciphered.
#include "ssh/sshhelpers.h"
#include "ssh/sshpubk.h"
#include "ssh/sshrsa.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char* comment = nullptr;
    loadrsakey_main(data, size, nullptr, &comment, "pw");
    safefree(comment);
    RsaKey key{};
    loadrsakey_main(data, size, &key, nullptr, size % 2 ? "pw" : "");
    freersakey(&key);
    return 0;
}

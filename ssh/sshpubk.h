// SSH-1 RSA key files: the private key file (its private part enciphered
// with the stored-secret triple DES) and its companion public key file.
// Names are looked up in the settings folder's "Security" folder unless
// they are absolute paths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct RsaKey;

extern const char rsa_signature[]; // "SSH PRIVATE KEY FILE FORMAT 1.1\n"
// What may follow the first line: less than this.
constexpr size_t kRsaKeyFileMax = 16384;

// Writes the private file: 3 (the cipher byte), or -1 when it cannot be
// written or no key to encipher with is to be had.  A null passphrase uses
// the master passphrase.  Written 0600 through a temporary file.
int32_t saversakey(const char* filename, RsaKey* key, const char* passphrase);
// Writes "<filename>.pub": 1, or 0 on failure.
int32_t saversapublickey(const char* filename, RsaKey* key);
// 0 loaded, 1 not a key file or damaged, -1 wrong passphrase or master passphrase not given.
// A null passphrase uses the master passphrase.
int32_t loadrsakey(const char* filename, RsaKey* key, const char* passphrase);
// 1 when the file is enciphered, else 0 (also for a missing or foreign file);
// the comment, when asked for, is newly allocated (safefree) or null.
int32_t rsakey_encrypted(const char* filename, char** comment);
// The common reader over the bytes after the first line; the same results as loadrsakey.
// With no key it only reads the public part: 1 when enciphered, else 0.
int32_t loadrsakey_main(const uint8_t* data, size_t len, RsaKey* key, char** comment, const char* passphrase);

// The path a key-file name stands for.
std::string rsakey_path(const char* filename);

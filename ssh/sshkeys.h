// The current session's key schedules, MAC states and compression streams.
// The session record holds one SshKeyState; the context switch points sshkeys
// at it, so every cipher, MAC and compression call acts for the current session.
#pragma once
#include "crypto/blowfish.h"
#include "crypto/des.h"
#include "crypto/md5.h"
#include "crypto/sha1.h"

struct ZlibCompressor;
struct ZlibDecompressor;

struct SshKeyState {
    BlowfishContext bf_cs, bf_sc;     // client-to-server, server-to-client
    DesContext des_cs[3], des_sc[3];  // K1, K2, K3 per direction
    SHA_State sha1_cs[2], sha1_sc[2]; // HMAC-SHA1 inner [0] and outer [1] states
    MD5Context md5_cs[2], md5_sc[2];  // HMAC-MD5 inner and outer states
    ZlibCompressor* zcomp;            // outgoing zlib stream, or null
    ZlibDecompressor* zdecomp;        // incoming zlib stream, or null
};

// Never null: until a session is made current it points at a spare record.
extern SshKeyState* sshkeys;
// What sshkeys points at while no SSH session is current.
extern SshKeyState sshkeys_spare;

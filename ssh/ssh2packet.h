// The SSH-2 binary packet layer: building and sending messages, and reading
// the fields of the packet the reader completed.
#pragma once
#include "platform/bytes.h"
#include "ssh/bignum.h"

#include <cstddef>
#include <cstdint>

// Message numbers (RFC 4253, 4252, 4254, 4256).
enum : uint8_t {
    SSH2_MSG_DISCONNECT = 1,
    SSH2_MSG_IGNORE = 2,
    SSH2_MSG_UNIMPLEMENTED = 3,
    SSH2_MSG_DEBUG = 4,
    SSH2_MSG_SERVICE_REQUEST = 5,
    SSH2_MSG_SERVICE_ACCEPT = 6,
    SSH2_MSG_KEXINIT = 20,
    SSH2_MSG_NEWKEYS = 21,
    SSH2_MSG_KEXDH_INIT = 30,
    SSH2_MSG_KEXDH_REPLY = 31,
    SSH2_MSG_USERAUTH_REQUEST = 50,
    SSH2_MSG_USERAUTH_FAILURE = 51,
    SSH2_MSG_USERAUTH_SUCCESS = 52,
    SSH2_MSG_USERAUTH_BANNER = 53,
    SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ = 60,
    SSH2_MSG_USERAUTH_INFO_REQUEST = 60,
    SSH2_MSG_USERAUTH_INFO_RESPONSE = 61,
    SSH2_MSG_GLOBAL_REQUEST = 80,
    SSH2_MSG_REQUEST_SUCCESS = 81,
    SSH2_MSG_REQUEST_FAILURE = 82,
    SSH2_MSG_CHANNEL_OPEN = 90,
    SSH2_MSG_CHANNEL_OPEN_CONFIRMATION = 91,
    SSH2_MSG_CHANNEL_OPEN_FAILURE = 92,
    SSH2_MSG_CHANNEL_WINDOW_ADJUST = 93,
    SSH2_MSG_CHANNEL_DATA = 94,
    SSH2_MSG_CHANNEL_EXTENDED_DATA = 95,
    SSH2_MSG_CHANNEL_EOF = 96,
    SSH2_MSG_CHANNEL_CLOSE = 97,
    SSH2_MSG_CHANNEL_REQUEST = 98,
    SSH2_MSG_CHANNEL_SUCCESS = 99,
    SSH2_MSG_CHANNEL_FAILURE = 100,
};
constexpr uint32_t SSH2_DISCONNECT_BY_APPLICATION = 11;

// Building: each appends to the current session's outgoing packet.
void ssh2_pkt_init(uint8_t type);
void ssh2_pkt_addbyte(uint8_t value);
void ssh2_pkt_addbool(bool value);
void ssh2_pkt_adduint32(uint32_t value);
void ssh2_pkt_addstring_start();
void ssh2_pkt_addstring_str(const char* text);
void ssh2_pkt_addstring_data(const void* data, size_t len);
void ssh2_pkt_addstring(const char* text); // start + str
void ssh2_pkt_addmp(ConstBignum b);
// The SSH mpint bytes of a non-negative number (zero: no bytes); null on shortage.
uint8_t* ssh2_mpint_fmt(ConstBignum b, int* len);
// Frames, compresses, authenticates, enciphers and sends the outgoing packet.
void ssh2_pkt_send();

// Reading the packet in hand: a bounded reader over its payload after the type byte.
ByteReader ssh2_pkt_reader();
// An SSH string in place; false (after aborting the session) when it does not fit.
bool ssh2_pkt_getstring(ByteReader& r, const uint8_t** str, uint32_t* len);
// An SSH mpint; null (after aborting the session) when it is negative or does not fit.
Bignum ssh2_pkt_getmp(ByteReader& r);
// The payload of the packet in hand, from its type byte (for the exchange hash).
const uint8_t* ssh2_pkt_payload(uint32_t* len);

// 1 when `name` is a whole item of a comma-separated list.
int ssh2_inlist(const uint8_t* list, size_t len, const char* name);

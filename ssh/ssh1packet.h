// The SSH-1 packet layer (protocol 1.5): message numbers, building and
// sending one message from typed fields, and reading the fields of the
// packet the reader completed.
#pragma once
#include "platform/bytes.h"

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    SSH1_MSG_DISCONNECT = 1,
    SSH1_SMSG_PUBLIC_KEY = 2,
    SSH1_CMSG_SESSION_KEY = 3,
    SSH1_CMSG_USER = 4,
    SSH1_CMSG_AUTH_RSA = 6,
    SSH1_SMSG_AUTH_RSA_CHALLENGE = 7,
    SSH1_CMSG_AUTH_RSA_RESPONSE = 8,
    SSH1_CMSG_AUTH_PASSWORD = 9,
    SSH1_CMSG_REQUEST_PTY = 10,
    SSH1_CMSG_WINDOW_SIZE = 11,
    SSH1_CMSG_EXEC_SHELL = 12,
    SSH1_CMSG_EXEC_CMD = 13,
    SSH1_SMSG_SUCCESS = 14,
    SSH1_SMSG_FAILURE = 15,
    SSH1_CMSG_STDIN_DATA = 16,
    SSH1_SMSG_STDOUT_DATA = 17,
    SSH1_SMSG_STDERR_DATA = 18,
    SSH1_SMSG_EXITSTATUS = 20,
    SSH1_MSG_CHANNEL_OPEN_CONFIRMATION = 21,
    SSH1_MSG_CHANNEL_OPEN_FAILURE = 22,
    SSH1_MSG_CHANNEL_DATA = 23,
    SSH1_MSG_CHANNEL_CLOSE = 24,
    SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION = 25,
    SSH1_CMSG_AGENT_REQUEST_FORWARDING = 30,
    SSH1_SMSG_AGENT_OPEN = 31,
    SSH1_MSG_IGNORE = 32,
    SSH1_CMSG_EXIT_CONFIRMATION = 33,
    SSH1_MSG_DEBUG = 36,
    SSH1_CMSG_REQUEST_COMPRESSION = 37,
    SSH1_CMSG_AUTH_TIS = 39,
    SSH1_SMSG_AUTH_TIS_CHALLENGE = 40,
    SSH1_CMSG_AUTH_TIS_RESPONSE = 41,
    SSH1_CMSG_AUTH_CCARD = 70,
    SSH1_SMSG_AUTH_CCARD_CHALLENGE = 71,
    SSH1_CMSG_AUTH_CCARD_RESPONSE = 72,
};

// The length field's bounds: type byte and CRC at least, 256 KiB at most.
constexpr uint32_t kSsh1MinLength = 5;
constexpr uint32_t kSsh1MaxLength = 262144;

// Field kinds of send_packet, each followed by its values; PKT_END ends the list.
enum : int {
    PKT_END = 0,
    PKT_INT = 1,    // uint32_t, big-endian
    PKT_CHAR = 2,   // int, one byte
    PKT_DATA = 3,   // const void*, int count
    PKT_STR = 4,    // const char*, sent as a u32 length and its bytes
    PKT_BIGNUM = 5, // ConstBignum, SSH-1 form
};

// Builds one message and sends it (nothing once the session is closed).
void send_packet(int pkttype, ...);

// The SSH-1 packet reader: 0 when a packet is complete (type and payload in
// the session's incoming packet), non-zero while it needs more bytes.
int32_t s_rdpkt_ssh1(const uint8_t** data, size_t* datalen);

// A bounded reader over the payload of the packet in hand (after its type byte).
ByteReader ssh1_pkt_reader();
// An SSH-1 string in place; false (after aborting the session) when it does not fit.
bool ssh1_pkt_getstring(ByteReader& r, const uint8_t** str, uint32_t* len);

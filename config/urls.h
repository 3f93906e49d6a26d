// The pieces of a URL that opens a session.
#pragma once
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SessionRecord;

// The pieces of a URL: the kind of session, the name a saved document would
// have, and the host and port texts (empty port: the kind's default).
struct UrlRequest {
    uint16_t kind = 1;
    std::string name; // at most 24 characters
    std::string host;
    std::string port;
    std::string user;     // the user before the host, without a password
    bool ibm3270 = false; // a "tn3270:" URL: the host is a 3270 host
};
// Splits a URL (at most 2,048 bytes are read); false, with the reason in
// `why`, when it cannot name a session: a host longer than 99 characters or
// starting with '-', a bad port, a user with control characters or longer
// than 127, or a name that is no single file name.
bool gurlsplit(const char* text, size_t length, UrlRequest* out, const char** why);

// The known-hosts store: host keys the user accepted before, loaded at
// start-up from the known_hosts files of two "Security" folders and kept in
// memory for the run; keys accepted later are added to the file of the
// settings' "Security" folder and to the list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SessionRecord;

// One accepted line: its tokens in order.
using KnownHostsLine = std::vector<std::string>;
extern std::vector<KnownHostsLine> knownhostslist;

// The files written: SSH-1 keys and SSH-2 keys.
extern const char knownhosts1name[]; // "known_hosts.Quorvel"
extern const char knownhosts2name[]; // "known_hosts2.Quorvel"

// Appends the qualifying lines of one file: 0, -1 when it cannot be read, -2 when memory is short.
int32_t loadcertificatefile(const std::string& path);
// Takes the lines of a text (as a file holds them) into the list.
void knownhosts_addtext(const std::string& text);
// 0 known, 1 new, 2 changed: for the current session's host.
int32_t verify_host_key(const char* keytype, const char* keytext);
// Stores an accepted key in the file and the list.
void addkeytohosts(const char* keytype, const char* keytext, int32_t bits, const char* fingerprint);
// Checks a key and asks the user when it is new or changed: 0 to go on, non-zero to refuse.
int32_t verify_ssh_host_key(const char* keytype, const char* keytext, int32_t bits, const char* fingerprint);

// The POSIX path of the settings' "Security" folder ("" when there is none).
std::string securefolder();

// The host as the store names it: lower case, "[host]:port" for a port other than 22.
std::string knownhosts_hostname(SessionRecord* s);
// The session's IPv4 address in the same form ("" when unknown).
std::string knownhosts_address(SessionRecord* s);

// The program's AppleEvents: the required events, the URL events, the sleep
// notice and the suite that drives sessions from scripts, with the target
// session each sending process chooses; the hand-over of a second launch and
// the command-line client.
#pragma once
#include "platform/appleevents.h"

#include <cstdint>
#include <string>

struct SessionRecord;

constexpr OSType kQuorSuite = fourcc("3278");
constexpr OSType kURLSuite = fourcc("GURL");
constexpr OSType kSleepSuite = fourcc("Mdrn");
constexpr OSType kMiscSuite = fourcc("misc");

// The sender's target session (16 entries; a free entry has a zero sender).
struct TargetEntry {
    ProcessSerialNumber sender;
    SessionRecord* target = nullptr;
    uint32_t serialnumber = 0; // of the target, so a later session at the same place is not it
};
constexpr int kTargetEntries = 16;
extern TargetEntry targetwp[kTargetEntries];

void installappleevents();
// The session the sender's events act on: its chosen one (made current),
// null when that one has closed or the sender is unknown, else the current session.
SessionRecord* gettarget(const AppleEvent* e);
// Records the sender's choice; null when the table is full.
SessionRecord* settarget(const AppleEvent* e, SessionRecord* s);

// Start-up: listens for events, or hands the command line's documents and
// URLs to the instance already running (1: this launch ends); URLs of a first
// launch are queued as "GURL" events.  After a hand-over `exitstatus` is the
// launch's own (0 when every event was taken).
int32_t aelaunch(int argc, char** argv, int* exitstatus);
// A command-line argument that is a URL (a scheme and a colon, and no such file).
bool launchargisurl(const std::string& arg);
// The command-line client: `quorvel --send EVENT [TEXT... | FILE...]`; the exit status.
int aesendmain(int argc, char** argv);

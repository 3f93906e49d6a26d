// What the text-window modules share among themselves.
#pragma once
#include "textwin/textwin.h"

#include <cstdint>
#include <string>

struct SessionRecord;
struct FileDialogReply;
struct FileSpec;

// The file a chooser's reply names.
FileSpec replyspec(const FileDialogReply& reply);

// The current session's edit record (null without one).
TEHandle textwte();
// Shows general message n (its built-in text when the list has none) and
// remembers its number.
void textwmessage(int16_t n, const char* fallback);
// The number of the last message shown (tests read it).
extern int16_t textwlastmessage;
// Where messages go instead of an alert (null: an alert).
extern void (*textwmessageproc)(const char* text);
// Line ends of loaded and saved text: LF or CR LF files to CR and back.
int32_t textlfstocrs(SessionRecord* s, std::string& text);
void textcrstolfs(const SessionRecord* s, std::string& text);
int32_t textwclear(SessionRecord* s);
// The URL around an offset of a text and its range ("" when none), and
// whether its scheme may leave the program.
std::string texturlat(const std::string& text, int32_t at, int32_t* start, int32_t* end);
bool texturlallowed(const std::string& url);

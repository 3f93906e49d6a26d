// The question dialogs ask this hook first: it gets the dialog's name and its
// prompt (or the session's name), may fill `text` (at most `cap` bytes with
// the terminator) and returns the dialog's own result, and the dialog is then
// not shown.  Left empty, the dialogs come up.  Tests answer from a script
// through it.
#pragma once
#include <cstddef>
#include <cstdint>

using DialogAnswerHook = int32_t (*)(const char* dialog, const char* prompt, char* text, size_t cap);
extern DialogAnswerHook dialoganswerhook;

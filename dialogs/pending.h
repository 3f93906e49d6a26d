// Until the question dialogs are built, their least bodies ask this hook:
// it gets the dialog's name and its prompt (or the session's name), may fill
// `text` (at most `cap` bytes with the terminator) and returns the dialog's
// own result.  Without a hook every question gives the answer that loses
// nothing: Cancel.  Tests answer from a script through it.
#pragma once
#include <cstddef>
#include <cstdint>

using DialogAnswerHook = int32_t (*)(const char* dialog, const char* prompt, char* text, size_t cap);
extern DialogAnswerHook dialoganswerhook;

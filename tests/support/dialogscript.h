// Answers the questions of the program from a script, in order, through the
// dialog hook: each entry names the dialog it expects, the text it types (for
// text questions) and the dialog's result.  A question beyond the script, or
// of another dialog than the next entry names, is recorded and cancelled.
#pragma once
#include "dialogs/answerhook.h"
#include "platform/dialogs.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

struct DialogAnswer {
    std::string dialog;
    std::string text;
    int32_t result;
};

struct DialogScript {
    std::deque<DialogAnswer> answers;
    std::vector<std::string> asked;      // every dialog asked, in order
    std::vector<std::string> prompts;    // with its prompt
    std::vector<std::string> unexpected; // asked beyond or against the script

    static DialogScript*& current()
    {
        static DialogScript* s = nullptr;
        return s;
    }
    DialogScript() { current() = this, dialoganswerhook = answer; }
    ~DialogScript() { current() = nullptr, dialoganswerhook = nullptr; }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    void add(const std::string& dialog, const std::string& text, int32_t result)
    {
        answers.push_back({dialog, text, result});
    }
    // Text questions answered with OK.
    void type(const std::string& dialog, const std::string& text) { add(dialog, text, 0); }

    static int32_t answer(const char* dialog, const char* prompt, char* text, size_t cap)
    {
        DialogScript* s = current();
        s->asked.push_back(dialog);
        s->prompts.push_back(prompt);
        std::string d = dialog;
        int32_t cancel = (d == "queryok" || d == "queryserclose") ? 0
            : d == "querycloseconn"                               ? 1
            : (d == "queryconfchange" || d == "queryeditchange")  ? -1
                                                                  : 1;
        if (s->answers.empty() || s->answers.front().dialog != d) {
            s->unexpected.push_back(d);
            return cancel;
        }
        DialogAnswer a = s->answers.front();
        s->answers.pop_front();
        if (text && cap) {
            size_t n = std::min(a.text.size(), cap - 1);
            std::memcpy(text, a.text.data(), n);
            text[n] = 0;
        }
        return a.result;
    }
};

// The texts of a dialog's items, each ended by '|', as a modal dialog
// script sees the dialog shown.
inline std::string dialogtexts(WindowPtr d)
{
    std::string texts;
    for (int16_t i = 1; i <= countditems(d); i++) {
        Str255 t;
        getdialogitemtext(d, i, t);
        texts += std::string(reinterpret_cast<char*>(t + 1), t[0]) + "|";
    }
    return texts;
}

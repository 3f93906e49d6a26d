// A keyboard-interactive prompt list for the dialog tests, freed with the object.
#pragma once
#include "ssh/sshhelpers.h"

#include <initializer_list>
#include <string>
#include <utility>

struct TestPrompts {
    PromptList* p = new_prompts();
    // Each prompt's text and whether its answer may be shown.
    TestPrompts(std::initializer_list<std::pair<const char*, int>> list, const char* title = "Server login")
    {
        for (const auto& [text, echo] : list)
            add_prompt(p, dupstr(text), echo, 256);
        p->name = dupstr(title);
        p->instruction = dupstr("Using keyboard-interactive authentication.");
    }
    ~TestPrompts() { free_prompts(p); }
    TestPrompts(const TestPrompts&) = delete;
    TestPrompts& operator=(const TestPrompts&) = delete;
    std::string answer(size_t i) const { return p->prompts[i]->result; }
};

// Records the texts of every alert the program shows, each answered with its
// default item, while the recorder lives.
#pragma once
#include "platform/dialogs.h"

#include <string>
#include <vector>

struct AlertRecorder {
    std::vector<std::string> alerts; // every item's text of each alert, joined by '|'
    void* savedarg = nullptr;
    ModalDialogScript saved = getmodaldialogscript(&savedarg);

    AlertRecorder() { setmodaldialogscript(record, this); }
    ~AlertRecorder() { setmodaldialogscript(saved, savedarg); }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    static bool record(WindowPtr d, int16_t* item, void* arg)
    {
        std::string texts;
        for (int16_t i = 1; i <= countditems(d); i++) {
            Str255 t;
            getdialogitemtext(d, i, t);
            texts += std::string(reinterpret_cast<char*>(t + 1), t[0]) + "|";
        }
        static_cast<AlertRecorder*>(arg)->alerts.push_back(texts);
        *item = getdialogdefaultitem(d);
        return true;
    }
};

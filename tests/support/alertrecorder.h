// Records the texts of every alert the program shows, each answered with its
// default item, while the recorder lives.
#pragma once
#include "platform/dialogs.h"
#include "support/dialogscript.h"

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
        static_cast<AlertRecorder*>(arg)->alerts.push_back(dialogtexts(d));
        *item = getdialogdefaultitem(d);
        return true;
    }
};

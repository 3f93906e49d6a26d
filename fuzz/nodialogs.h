// Nobody answers a fuzzer's dialogs: a modal dialog ends at once with its
// default item (as Return would end it) and a file chooser is cancelled, so
// that an alert over bad input never waits.
#pragma once
#include "platform/dialogs.h"
#include "platform/navigation.h"

inline bool fuzzdefaultanswer(WindowPtr d, int16_t* item, void*)
{
    *item = getdialogdefaultitem(d);
    return true;
}

inline void fuzzcancelchooser(void* qfiledialog, void*)
{
    navreject(qfiledialog);
}

inline void answerdialogsbydefault()
{
    setmodaldialogscript(fuzzdefaultanswer, nullptr);
    setnavscript(fuzzcancelchooser, nullptr);
}

// The questions about an SSH server's host key: one the known-hosts file
// does not hold, and one that differs from the key it holds.
#include "dialogs/dialogs.h"

#include "core/eventstate.h"
#include "core/session.h"
#include "dialogs/modal.h"
#include "platform/dialogs.h"

#include <algorithm>
#include <cstring>

int32_t (*queryhostkey_script)(int16_t, const char*) = nullptr;

namespace {

// The items of both host-key dialogs.
enum : int16_t { kRefuse = 1, kAcceptOnce, kAcceptAndSave, kSessionName = 5, kFingerprint = 8 };

// Command-period and Escape refuse the key: the standard meaning of item 2
// there would accept it.
int32_t hostkeyfilter(WindowPtr d, EventRecord* ev, int16_t* item)
{
    bool key = ev->what == keyDown || ev->what == autoKey;
    uint8_t c = uint8_t(ev->message & charCodeMask);
    if (key && ((c == '.' && (ev->modifiers & cmdKey)) || c == 0x1B)) {
        *item = kRefuse;
        return 1;
    }
    return errorfilter_proc(d, ev, item);
}

int32_t askhostkey(int16_t id, char* fingerprint)
{
    if (chkbackground() == 1)
        return -1;
    Modal m;
    if (!modalbegin(m, id, &errorokrect))
        return -1;
    Str255 name;
    name[0] = 0;
    SessionRecord* s = emdp;
    if (s && s->name && gethandlesize(s->name) > 0) {
        const uint8_t* p = hptr(s->name);
        name[0] = uint8_t(std::min<size_t>(p[0], gethandlesize(s->name) - 1));
        std::memcpy(name + 1, p + 1, name[0]);
    }
    setdialogitemtext(m.d, kSessionName, name);
    setitem(m.d, kFingerprint, fingerprint);
    setdialogcancelitem(m.d, kRefuse);
    int16_t item = modalloop(hostkeyfilter, {kRefuse, kAcceptOnce, kAcceptAndSave});
    modalend(m);
    return item == kAcceptOnce ? 1 : item == kAcceptAndSave ? 2 : item == kRefuse ? 0 : -1;
}

} // namespace

int32_t querynewkey(char* fingerprint)
{
    return queryhostkey_script ? queryhostkey_script(0, fingerprint) : askhostkey(5009, fingerprint);
}

int32_t querychangedkey(char* fingerprint)
{
    return queryhostkey_script ? queryhostkey_script(1, fingerprint) : askhostkey(5010, fingerprint);
}

int32_t queryhostkey(int16_t changed, char* fingerprint)
{
    return changed ? querychangedkey(fingerprint) : querynewkey(fingerprint);
}

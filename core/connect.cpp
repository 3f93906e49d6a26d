// The connection code's slot for the floors above it (core/connect.h); it is
// filled before main by app/tables.cpp.
#include "core/connect.h"

#include "core/mainloop.h"
#include "core/session.h"

CoreConnect core_connect;

bool heldreading(const SessionRecord* s)
{
    return s->outputhold || (s->scrollbackview && !appclosing);
}

constexpr size_t kTransferReadAhead = size_t(64) << 10;

bool transferwaits(const SessionRecord* s)
{
    const TransferBuffer& b = s->transferbuffer;
    return s->transferrequest && s->transferrequest != kScpSend && s->transferrequest != kScpReceive && b.start &&
        size_t(b.end - b.read) >= kTransferReadAhead;
}

bool holdsinput(const SessionRecord* s)
{
    return heldreading(s) || transferwaits(s);
}

// Awaited strings and CSV data on arbitrary input: a queue of waits, loops,
// tables and literals meets host bytes, and CSV text is split into rows.
// No wait writes outside its table and every row stays within its bounds.
#include "actions/actions.h"
#include "actions/actionsint.h"
#include "core/session.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return 0;
}

namespace {

// Only the classes of waits, loops and literals: the others reach files and windows.
bool waitclass(uint8_t c)
{
    return c == ' ' || c == '@' || c == 'Z' || c == 'z' || c == 'L' || c == 'l';
}

void runmacros(SessionRecord* s)
{
    Action a;
    for (int guard = 0; guard < 4096; guard++) {
        const ActionQueue& q = s->queue;
        const uint32_t level = q.looplevel < kLoopSlots ? q.looplevel : kLoopSlots - 1;
        if (q.loopawait[level] && !q.matchrunon && !(q.pendingmacro && q.matchtab))
            return;
        if (!getaction(&a)) {
            if (!q.pendingmacro && q.actionavail == 0)
                return;
            continue;
        }
        if (a.cls != ' ' && a.cls != '@')
            stdtoken(a);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const char delimiter = char(data[0]);
    const size_t actions = std::min<size_t>(size - 1, size_t(data[1]) * 4);
    const uint8_t* p = data + 2;
    size_t left = size - 2;
    const size_t nacts = std::min(actions, left) & ~size_t(1);

    auto rec = std::make_unique<SessionRecord>();
    emdp = rec.get();
    SessionRecord* s = rec.get();
    s->matchtimer = nullptr;
    for (size_t i = 0; i + 1 < nacts; i += 2)
        if (waitclass(p[i]))
            putaction(p[i], p[i + 1]);
    p += nacts;
    left -= nacts;
    const size_t host = left / 2;
    for (size_t i = 0; i < host; i++) {
        runmacros(s);
        matchtoken(p[i]);
    }
    runmacros(s);
    flushactions();
    actionqueuefree(&s->queue);

    CsvData d;
    csvsplit(d, std::string(reinterpret_cast<const char*>(p + host), left - host), delimiter);
    if (d.rows > kCsvRows || d.rows != int32_t(d.fields.size()))
        std::abort();
    for (const auto& row : d.fields)
        if (row.empty() || int32_t(row.size()) > kCsvFields)
            std::abort();
    emdp = nullptr;
    return 0;
}

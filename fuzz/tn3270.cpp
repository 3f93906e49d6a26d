// The 3270 interpreter and structured fields on arbitrary host records: a
// model and extended attributes from the first byte, the cut from the
// second, the trace, the raw capture and the APL tables from the third,
// then records separated by IAC EOR, each fed in two pieces cut where the
// second byte says.  Reads and query replies go into the session's send queue, which is
// dropped; the trace and capture go to /dev/null.
#include "nodialogs.h"
#include "config/aplcharset.h"
#include "config/fonts.h"
#include "core/session.h"
#include "tn3270/ibm.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

static FILE* nowhere;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    answerdialogsbydefault();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    nowhere = std::fopen("/dev/null", "wb");
    return nowhere ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    auto rec = std::make_unique<SessionRecord>();
    SessionRecord* s = rec.get();
    emdp = s;
    translateoutput = nullptr;
    translateinput = nullptr;
    ibmnull = 0xFF;
    s->ibmmodelindex = uint16_t(data[0] % 5);
    s->settings.olinecount = uint16_t(20 + (data[0] >> 3) * 9);
    s->settings.olinelength = uint16_t(70 + (data[1] >> 2) * 7);
    s->settings.ibm_extended = (data[0] >> 7) & 1;
    s->settings.ibm_nofallback = (data[1] >> 1) & 1;
    s->ibm3270mode = 1;
    // Bit 0: the data-stream trace (into the capture); bit 1: the raw
    // capture of each chunk as it came.
    s->tw.capturefp = nowhere;
    s->settings.capturefile = 1;
    s->macros.tracing = data[2] & 1;
    s->term.rawcapture = (data[2] >> 1) & 1;
    // Bit 2: the built-in APL tables for GE characters.
    const bool apl = (data[2] >> 2) & 1;
    translateoutputibmGE = apl ? aplgeoutput : nullptr;
    translateinputibmGE = apl ? aplgeinput : nullptr;
    translateinputGEtrue = apl ? aplgetrue : nullptr;
    if (ibm_make() != 0) {
        emdp = nullptr;
        return 0;
    }
    const uint8_t cut = data[1];
    const uint8_t* p = data + 3;
    const uint8_t* end = data + size;
    while (p < end) {
        const uint8_t* r = p;
        while (r + 1 < end && !(r[0] == 0xFF && r[1] == 0xEF))
            r++;
        if (r + 1 >= end)
            r = end;
        size_t n = size_t(r - p);
        size_t half = n ? cut % (n + 1) : 0;
        cmd(p, half);
        cmd(p + half, n - half);
        cmdcomplete();
        s->ibm->sendq.clear();
        p = r + 2 <= end ? r + 2 : end;
    }
    ibm_free(s);
    s->tw.capturefp = nullptr;
    emdp = nullptr;
    return 0;
}

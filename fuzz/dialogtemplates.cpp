// libFuzzer target: the dialog, alert, item-list, control and menu template
// decoders on arbitrary bytes.  What a decoder accepts must encode into bytes
// that decode to the same record.
#include "platform/dialogtemplates.h"

#include <cstdlib>

namespace {

// Hands the same input to five decoders in turn and puts accepted records through a round trip:
// encode, decode the result, and compare selected fields with the first record. A failed second
// decode or a difference calls abort, which libFuzzer reports as a crash; input that a decoder
// rejects is simply passed over. The encoded bytes need not equal the input, as only records are
// compared.
bool sameitems(const std::vector<DialogItemTemplate>& a, const std::vector<DialogItemTemplate>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].type != b[i].type || a[i].disabled != b[i].disabled || a[i].text != b[i].text ||
            a[i].resid != b[i].resid || a[i].helptype != b[i].helptype)
            return false;
    return true;
}

const uint8_t* templatebytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DialogTemplate d, d2;
    if (decodedlog(data, size, &d)) {
        std::string e = encodedlog(d);
        // The second decode comes first in the test, so d2 is compared only once it has been
        // filled.
        if (!decodedlog(templatebytes(e), e.size(), &d2) || d2.title != d.title || d2.itemsid != d.itemsid)
            abort();
    }
    AlertTemplate a, a2;
    if (decodealrt(data, size, &a)) {
        std::string e = encodealrt(a);
        if (!decodealrt(templatebytes(e), e.size(), &a2) || a2.itemsid != a.itemsid || a2.stages != a.stages)
            abort();
    }
    std::vector<DialogItemTemplate> items, items2;
    // An empty list may be accepted but is not sent through the encoder.
    if (decodeditl(data, size, &items) && !items.empty()) {
        std::string e = encodeditl(items);
        if (!decodeditl(templatebytes(e), e.size(), &items2) || !sameitems(items, items2))
            abort();
    }
    ControlTemplate c, c2;
    if (decodecntl(data, size, &c)) {
        std::string e = encodecntl(c);
        if (!decodecntl(templatebytes(e), e.size(), &c2) || c2.title != c.title || c2.procid != c.procid)
            abort();
    }
    MenuTemplate m, m2;
    if (decodemenu(data, size, &m)) {
        std::string e = encodemenu(m);
        // Items are compared by count alone, not by content.
        if (!decodemenu(templatebytes(e), e.size(), &m2) || m2.items.size() != m.items.size() || m2.title != m.title)
            abort();
    }
    return 0;
}

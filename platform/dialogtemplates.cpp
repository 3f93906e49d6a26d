// The stored dialog, alert, item-list, control and menu templates.
#include "platform/dialogtemplates.h"

#include "platform/bytes.h"

namespace {

// Converts the dialog, alert, item-list, control and menu templates between structs and big
// records of bytes, with a decode and an encode function for each kind. The two walk the same
// fields in the same order, so a change to one layout has to be made in both. A decoder fills a
// local struct or list and copies it to the caller's only after br_ok has passed, so a refused
// record leaves *out as it was. The encoders build and return a string and report no failure.
Rect readrect(ByteReader& r)
{
    Rect out;
    out.top = br_s16(r);
    out.left = br_s16(r);
    out.bottom = br_s16(r);
    out.right = br_s16(r);
    return out;
}

void writerect(std::string& s, const Rect& r)
{
    // The casts keep the bit pattern, so a top of -1 is stored as 65535 and comes back as -1
    // through the signed read.
    bw_u16(s, uint16_t(r.top));
    bw_u16(s, uint16_t(r.left));
    bw_u16(s, uint16_t(r.bottom));
    bw_u16(s, uint16_t(r.right));
}

// Expects the type without itemDisable: a disabled button's raw byte, 132, would match nothing
// here.
bool hastext(uint8_t type)
{
    return type == btnCtrl || type == chkCtrl || type == radCtrl || type == statText || type == editText;
}

// Help items are kept out because their data holds two numbers, the help type before the id.
bool hasid(uint8_t type)
{
    return type == resCtrl || type == iconItem || type == picItem;
}

} // namespace

bool decodedlog(const uint8_t* p, size_t len, DialogTemplate* out)
{
    ByteReader r = br_make(p, len);
    DialogTemplate d;
    d.bounds = readrect(r);
    d.procid = br_s16(r);
    d.visible = br_u8(r) != 0;
    // The byte after each flag is filler; it has to be read to keep the later fields in place.
    br_u8(r);
    d.goaway = br_u8(r) != 0;
    br_u8(r);
    d.refcon = br_s32(r);
    d.itemsid = br_s16(r);
    d.title = br_pstring(r);
    if (!br_ok(r))
        return false;
    // The fields before the title take 20 bytes. A title of four characters adds five, ending at
    // 25, so one pad byte is skipped to reach 26. A record that stops right after the title has no
    // pad to skip and is still accepted.
    if (br_pos(r) % 2)
        br_skip(r, br_left(r) ? 1 : 0);
    // The position is optional: without two more bytes it keeps its default of 0.
    if (br_left(r) >= 2)
        d.position = br_u16(r);
    if (!br_ok(r))
        return false;
    *out = d;
    return true;
}

std::string encodedlog(const DialogTemplate& d)
{
    std::string s;
    writerect(s, d.bounds);
    bw_u16(s, uint16_t(d.procid));
    bw_u8(s, d.visible);
    bw_u8(s, 0);
    bw_u8(s, d.goaway);
    bw_u8(s, 0);
    bw_u32(s, uint32_t(d.refcon));
    bw_u16(s, uint16_t(d.itemsid));
    bw_pstring(s, d.title);
    if (s.size() % 2)
        bw_u8(s, 0);
    // Written even when it is 0, though the decoder can do without it.
    bw_u16(s, d.position);
    return s;
}

bool decodealrt(const uint8_t* p, size_t len, AlertTemplate* out)
{
    ByteReader r = br_make(p, len);
    AlertTemplate a;
    a.bounds = readrect(r);
    a.itemsid = br_s16(r);
    a.stages = br_u16(r);
    // A 12-byte record ends after the stages and leaves the position at 0.
    if (br_left(r) >= 2)
        a.position = br_u16(r);
    if (!br_ok(r))
        return false;
    *out = a;
    return true;
}

std::string encodealrt(const AlertTemplate& a)
{
    std::string s;
    writerect(s, a.bounds);
    bw_u16(s, uint16_t(a.itemsid));
    bw_u16(s, a.stages);
    bw_u16(s, a.position);
    return s;
}

bool decodeditl(const uint8_t* p, size_t len, std::vector<DialogItemTemplate>* out)
{
    ByteReader r = br_make(p, len);
    // The stored number is one less than the count, so -1 means an empty list and 255 the full 256
    // items. The sum is made in 32 bits, so 32767 becomes 32768 and is refused rather than
    // wrapping.
    int32_t count = int32_t(br_s16(r)) + 1;
    if (!br_ok(r) || count < 0 || count > kMaxDialogItems)
        return false;
    std::vector<DialogItemTemplate> items;
    for (int32_t i = 0; i < count; i++) {
        DialogItemTemplate it;
        br_u32(r);
        it.bounds = readrect(r);
        uint8_t type = br_u8(r);
        // A type byte of 133 is 128 + 5: a disabled check box.
        it.disabled = type & itemDisable;
        it.type = uint8_t(type & ~itemDisable);
        uint8_t n = br_u8(r);
        const uint8_t* data = br_span(r, n);
        if (!br_ok(r))
            return false;
        // The pad is not part of n, and it is expected after the last item too.
        if (n % 2)
            br_skip(r, 1);
        if (!br_ok(r))
            return false;
        // A second reader over the item's own n bytes keeps an id from being taken out of the next
        // item, while r already stands past the data.
        ByteReader d = br_make(data, n);
        if (hastext(it.type)) {
            it.text.assign(reinterpret_cast<const char*>(data), n);
        } else if (hasid(it.type)) {
            it.resid = br_s16(d);
        } else if (it.type == helpItem) {
            it.helptype = br_s16(d);
            it.resid = br_s16(d);
        }
        items.push_back(it);
    }
    *out = std::move(items);
    return true;
}

std::string encodeditl(const std::vector<DialogItemTemplate>& items)
{
    std::string s;
    // An empty list stores -1, as 65535; three items store 2.
    bw_u16(s, uint16_t(int16_t(items.size()) - 1));
    for (const DialogItemTemplate& it : items) {
        bw_u32(s, 0);
        writerect(s, it.bounds);
        bw_u8(s, uint8_t(it.type | (it.disabled ? itemDisable : 0)));
        std::string data;
        if (hastext(it.type)) {
            // The length has one byte, so longer text is cut to 255 characters.
            data = it.text.substr(0, 255);
        } else if (hasid(it.type)) {
            bw_u16(data, uint16_t(it.resid));
        } else if (it.type == helpItem) {
            bw_u16(data, uint16_t(it.helptype));
            bw_u16(data, uint16_t(it.resid));
        }
        bw_u8(s, uint8_t(data.size()));
        s += data;
        // Text of three characters stores a length of 3, then three bytes and a pad, so the next
        // item starts at an even offset.
        if (data.size() % 2)
            bw_u8(s, 0);
    }
    return s;
}

bool decodecntl(const uint8_t* p, size_t len, ControlTemplate* out)
{
    ByteReader r = br_make(p, len);
    ControlTemplate c;
    c.bounds = readrect(r);
    c.value = br_s16(r);
    c.visible = br_u8(r) != 0;
    br_u8(r);
    c.maximum = br_s16(r);
    c.minimum = br_s16(r);
    c.procid = br_s16(r);
    c.refcon = br_s32(r);
    // The title ends the record, so no padding follows it as it does in a dialog.
    c.title = br_pstring(r);
    if (!br_ok(r))
        return false;
    *out = c;
    return true;
}

std::string encodecntl(const ControlTemplate& c)
{
    std::string s;
    writerect(s, c.bounds);
    bw_u16(s, uint16_t(c.value));
    bw_u8(s, c.visible);
    bw_u8(s, 0);
    bw_u16(s, uint16_t(c.maximum));
    bw_u16(s, uint16_t(c.minimum));
    bw_u16(s, uint16_t(c.procid));
    bw_u32(s, uint32_t(c.refcon));
    bw_pstring(s, c.title);
    return s;
}

bool decodemenu(const uint8_t* p, size_t len, MenuTemplate* out)
{
    ByteReader r = br_make(p, len);
    MenuTemplate m;
    m.id = br_s16(r);
    m.enabled = br_u16(r) & 1;
    m.title = br_pstring(r);
    uint16_t count = br_u16(r);
    // Unlike the item list, the count is stored as it is, and 0 gives a menu without items. It is
    // checked before the loop so that a bad count builds nothing.
    if (!br_ok(r) || count > kMaxMenuItems)
        return false;
    for (uint16_t i = 0; i < count; i++) {
        MenuItemTemplate it;
        it.text = br_pstring(r);
        it.enabled = br_u8(r) & 1;
        it.style = br_u8(r);
        it.mark = br_u8(r);
        it.cmd = br_u8(r);
        it.submenu = br_s16(r);
        if (!br_ok(r))
            return false;
        m.items.push_back(std::move(it));
    }
    *out = std::move(m);
    return true;
}

std::string encodemenu(const MenuTemplate& m)
{
    std::string s;
    bw_u16(s, uint16_t(m.id));
    // The decoder looks at bit 0 alone; the other flag bits are written as zero.
    bw_u16(s, m.enabled ? 1 : 0);
    bw_pstring(s, m.title);
    bw_u16(s, uint16_t(m.items.size()));
    for (const MenuItemTemplate& it : m.items) {
        bw_pstring(s, it.text);
        bw_u8(s, it.enabled ? 1 : 0);
        bw_u8(s, it.style);
        bw_u8(s, it.mark);
        bw_u8(s, it.cmd);
        bw_u16(s, uint16_t(it.submenu));
    }
    return s;
}

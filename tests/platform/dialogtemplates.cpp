// The template decoders refuse records that do not fit their bytes.
#include "platform/dialogtemplates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The pointer borrows the string's bytes, so it is good only while the string lives. A temporary
// passed here, as in the calls below, lasts until the full expression ends.
const uint8_t* u(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string itemlist(const std::vector<DialogItemTemplate>& items)
{
    return encodeditl(items);
}

} // namespace

TEST(DialogTemplates, ItemListsRoundTripWithEvenPadding)
{
    std::vector<DialogItemTemplate> items(3);
    items[0].type = btnCtrl;
    items[0].text = "OK"; // even: no pad
    items[1].type = statText;
    items[1].text = "odd"; // odd: one pad byte
    items[1].disabled = true;
    items[2].type = resCtrl;
    items[2].resid = -5;
    std::string b = itemlist(items);
    // Two count bytes come first, then 14 fixed bytes for an item before its data. The resource
    // item's data is its two-byte id, which gives 2 + 16 + 18 + 16 = 52.
    EXPECT_EQ(b.size(), 2u + (14 + 2) + (14 + 3 + 1) + (14 + 2));
    std::vector<DialogItemTemplate> back;
    ASSERT_TRUE(decodeditl(u(b), b.size(), &back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].text, "odd");
    EXPECT_TRUE(back[1].disabled);
    EXPECT_EQ(back[2].resid, -5);
}

TEST(DialogTemplates, MalformedRecordsAreRefused)
{
    std::vector<DialogItemTemplate> one(1);
    one[0].type = editText;
    one[0].text = "abc";
    std::string good = itemlist(one);
    std::string overcount = good;
    // The count word holds the number of items less one, and byte 1 is its low half.
    overcount[1] = 5; // six items claimed, one present
    std::string overrun = good;
    // Byte 15 is the item's length byte: two count bytes, then offset 13 within the item. Only
    // "abc" and a pad byte follow it.
    overrun[15] = char(200); // the data length runs past the end
    std::string huge = "\x7F\xFF";
    DialogTemplate d;
    d.title = "title";
    std::string dlog = encodedlog(d);
    std::vector<DialogItemTemplate> items;
    struct Case {
        const char* what;
        std::string bytes;
    } ditl[] = {
        {"empty", ""},
        {"count only", std::string("\x00\x00", 2)},
        {"more items than bytes", overcount},
        {"item data past the end", overrun},
        {"a count past the limit", huge},
        {"missing pad byte", good.substr(0, good.size() - 1)},
    };
    for (const Case& c : ditl)
        EXPECT_FALSE(decodeditl(u(c.bytes), c.bytes.size(), &items)) << c.what;
    // The undamaged bytes decode, so the refusals above come from the damage alone.
    EXPECT_TRUE(decodeditl(u(good), good.size(), &items));

    DialogTemplate out;
    EXPECT_TRUE(decodedlog(u(dlog), dlog.size(), &out));
    EXPECT_EQ(out.title, "title");
    EXPECT_FALSE(decodedlog(u(dlog), 20, &out)) << "the title's length byte is missing";
    // The title's length byte sits at offset 20. Here it claims 240 bytes with three present; the
    // literal is split because "abc" would otherwise be read as hex digits.
    std::string longtitle = dlog.substr(0, 20) +
        "\xF0"
        "abc";
    EXPECT_FALSE(decodedlog(u(longtitle), longtitle.size(), &out)) << "a title longer than its bytes";
    AlertTemplate a;
    EXPECT_FALSE(decodealrt(u(std::string(11, '\0')), 11, &a));
    EXPECT_TRUE(decodealrt(u(std::string(12, '\0')), 12, &a)) << "the position is optional";
    ControlTemplate c;
    EXPECT_FALSE(decodecntl(u(std::string(21, '\0')), 21, &c));
    MenuTemplate m;
    // The explicit length of 11 keeps the zero bytes, at which a plain literal would end.
    std::string menu = std::string("\x00\x81\x00\x01\x04"
                                   "File"
                                   "\x00\x09",
                                   11);
    EXPECT_FALSE(decodemenu(u(menu), menu.size(), &m)) << "nine items claimed, none there";
}

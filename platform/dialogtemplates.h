// Dialog, alert, item-list and control templates: the stored layouts, read
// with the bounded reader.  No Qt here (the resource compiler's tests use it).
//
// 'DLOG': rect, procid i16, visible u8, 0, goaway u8, 0, refcon i32,
//         items id i16, title (Pascal string, padded to even), [position u16]
// 'ALRT': rect, items id i16, stages u16, [position u16]
// 'DITL': count - 1 (i16), then per item: 0 (u32), rect, type u8 (bit 7
//         disabled), data length u8, data, a pad byte when the length is odd
// 'CNTL': rect, value i16, visible u8, 0, maximum i16, minimum i16,
//         procid i16, refcon i32, title (Pascal string)
#pragma once
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Item types (the low 7 bits of the type byte).
enum : uint8_t {
    userItem = 0,
    helpItem = 1,
    btnCtrl = 4,
    chkCtrl = 5,
    radCtrl = 6,
    resCtrl = 7,
    statText = 8,
    editText = 16,
    iconItem = 32,
    picItem = 64,
    itemDisable = 128,
};

struct DialogTemplate {
    Rect bounds = {0, 0, 0, 0};
    int16_t procid = 0;
    bool visible = false;
    bool goaway = false;
    int32_t refcon = 0;
    int16_t itemsid = 0;
    std::string title; // Mac Roman
    uint16_t position = 0;
};

struct AlertTemplate {
    Rect bounds = {0, 0, 0, 0};
    int16_t itemsid = 0;
    uint16_t stages = 0;
    uint16_t position = 0;
};

struct DialogItemTemplate {
    Rect bounds = {0, 0, 0, 0};
    uint8_t type = userItem; // without the disabled bit
    bool disabled = false;
    std::string text;     // buttons, check boxes, radios, static and edit text
    int16_t resid = 0;    // control, icon and picture items
    int16_t helptype = 0; // help items: type and resource id (resid)
};

struct ControlTemplate {
    Rect bounds = {0, 0, 0, 0};
    int16_t value = 0;
    bool visible = true;
    int16_t maximum = 0;
    int16_t minimum = 0;
    int16_t procid = 0;
    int32_t refcon = 0;
    std::string title;
};

// Each decoder answers false for a record that does not fit its bytes
// (a short record, a count past the data, an item whose data runs over);
// nothing is read beyond `len`.
bool decodedlog(const uint8_t* p, size_t len, DialogTemplate* out);
bool decodealrt(const uint8_t* p, size_t len, AlertTemplate* out);
// At most kMaxDialogItems items.
constexpr int kMaxDialogItems = 256;
bool decodeditl(const uint8_t* p, size_t len, std::vector<DialogItemTemplate>* out);
bool decodecntl(const uint8_t* p, size_t len, ControlTemplate* out);

// The stored forms (the resource compiler writes these).
std::string encodedlog(const DialogTemplate& d);
std::string encodealrt(const AlertTemplate& a);
std::string encodeditl(const std::vector<DialogItemTemplate>& items);
std::string encodecntl(const ControlTemplate& c);

// The 'MNIB' menu record of the menu file: id i16, flags u16 (bit 0 the
// menu is enabled), title (Pascal string), item count u16, then per item:
// text (Pascal string), flags u8 (bit 0 enabled), style u8, mark u8,
// command key u8, submenu id i16.  The resource's name is the menu's name
// in the menu file.  An item whose text is "-" is a separator.
struct MenuItemTemplate {
    std::string text;
    bool enabled = true;
    uint8_t style = 0;
    uint8_t mark = 0;
    uint8_t cmd = 0;
    int16_t submenu = 0;
};
struct MenuTemplate {
    int16_t id = 0;
    bool enabled = true;
    std::string title;
    std::vector<MenuItemTemplate> items;
};
constexpr int kMaxMenuItems = 1024;
bool decodemenu(const uint8_t* p, size_t len, MenuTemplate* out);
std::string encodemenu(const MenuTemplate& m);

// What the headless driver shows: every window and control as lines of text or as JSON.

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "frontends/headless/headless.h"
#include "protocol/codepage.h"

namespace {

using JsonDoc = nlohmann::ordered_json;

std::string Hex(HWND h) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", h);
    return b;
}

// Counts line feeds plus one, so an empty text has 1 line, "a\nb" has 2, and "a\n" also has 2, the
// last one empty.
LONG Lines(const std::string& t) {
    return static_cast<LONG>(std::count(t.begin(), t.end(), '\n')) + 1;
}

// Takes a snapshot of each child in the frame's own order. A child whose snapshot fails, for
// example because it has been destroyed since the frame's was taken, is left out.
std::vector<WinSnapshot> Children(const WinSnapshot& frame) {
    std::vector<WinSnapshot> out;
    for (HWND h : frame.children) {
        WinSnapshot s;
        if (WinQuerySnapshot(h, s)) out.push_back(std::move(s));
    }
    return out;
}

// Visibility is stated in every line, the other states only when they apply, for example: window
// 0x5 dialog 100 "Chat" visible active. The quoted title keeps a line feed in it from breaking the
// line.
std::string FrameLine(const WinSnapshot& s) {
    std::ostringstream o;
    o << "window " << Hex(s.hwnd);
    if (s.dlg_id) o << " dialog " << s.dlg_id;
    o << " " << QuoteText(s.text) << (s.visible ? " visible" : " hidden");
    if (!s.enabled) o << " disabled";
    if (s.active) o << " active";
    if (s.focused) o << " focus";
    if (s.modal) o << " modal";
    if (s.menu_id) o << " menu " << s.menu_id;
    if (s.icon_id) o << " icon " << s.icon_id;
    if (!s.switch_title.empty()) o << " tasklist " << QuoteText(s.switch_title);
    o << "\n";
    return o.str();
}

// One indented line for the control, then one deeper line for each item it holds, for example: 12
// entry "Bob" visible focus limit 32.
std::string ControlLines(const WinSnapshot& s) {
    std::ostringstream o;
    o << "  " << s.id << " " << ClassName(s.cls);
    // A control may have no template item, or one without a name; the word is then left out and
    // the text follows the class directly.
    if (s.item && !s.item->name.empty()) o << " " << s.item->name;
    // A list box has its content in the item lines below, so no text of its own is printed.
    bool list = s.cls == WinClass::ListBox;
    if (!list) o << " " << QuoteText(s.text);
    o << (s.visible ? " visible" : " hidden");
    if (!s.enabled) o << " disabled";
    if (s.focused) o << " focus";
    switch (s.cls) {
        case WinClass::Entry:
            o << " limit " << s.text_limit;
            // Equal anchor and cursor mean nothing is selected, only a caret position, which is
            // not printed.
            if (s.sel_anchor != s.sel_cursor) o << " sel " << s.sel_anchor << "," << s.sel_cursor;
            if (s.changed) o << " changed";
            break;
        case WinClass::Mle:
            if (s.readonly) o << " readonly";
            o << " lines " << Lines(s.text) << " limit " << s.text_limit;
            if (s.first_char) o << " first " << s.first_char;
            if (s.sel_anchor != s.sel_cursor) o << " sel " << s.sel_anchor << "," << s.sel_cursor;
            break;
        case WinClass::ListBox:
        case WinClass::ComboBox:
            o << " items " << s.items.size() << " selected " << s.selected;
            break;
        default:
            break;
    }
    o << "\n";
    // The numbers start at 0 and are the indexes that Select and DoubleClick take.
    for (size_t i = 0; i < s.items.size(); ++i)
        o << "      " << i << " " << QuoteText(s.items[i]) << "\n";
    return o.str();
}

// Unlike the text form, states are written even when false, so a reader can rely on the keys. Only
// the name and the keys that belong to certain classes may be absent. The ordered JSON type keeps
// keys in the order they are added here.
JsonDoc ControlJson(const WinSnapshot& s) {
    JsonDoc j{{"hwnd", s.hwnd}, {"id", s.id}, {"class", ClassName(s.cls)}};
    if (s.item && !s.item->name.empty()) j["name"] = std::string(s.item->name);
    // Converted because JSON strings must be UTF-8: the library's dump throws on invalid bytes.
    // Escaping is left to the library, so QuoteText is not used here.
    j["text"] = Cp866ToUtf8(s.text);
    j["visible"] = s.visible;
    j["enabled"] = s.enabled;
    j["focused"] = s.focused;
    // Two plain numbers in braces become a JSON array, not an object, because the first one is not
    // a string.
    j["position"] = {s.x, s.y};
    j["size"] = {s.cx, s.cy};
    if (s.cls == WinClass::Entry || s.cls == WinClass::Mle) {
        j["limit"] = s.text_limit;
        j["selection"] = {s.sel_anchor, s.sel_cursor};
        j["changed"] = s.changed;
    }
    if (s.cls == WinClass::Mle) {
        j["readonly"] = s.readonly;
        j["lines"] = Lines(s.text);
        j["first_char"] = s.first_char;
    }
    if (s.cls == WinClass::ListBox || s.cls == WinClass::ComboBox) {
        // Created as an array from the start, so a list without items is written as [] and not as
        // null.
        JsonDoc items = JsonDoc::array();
        for (auto& i : s.items) items.push_back(Cp866ToUtf8(i));
        j["items"] = std::move(items);
        j["selected"] = s.selected;
    }
    return j;
}

}  // namespace

const char* ClassName(WinClass cls) {
    // Has no default case, so compilers that check enum switches can point out a class that lacks
    // a word. A value outside the enum gets "?".
    switch (cls) {
        case WinClass::Frame:
            return "frame";
        case WinClass::ListBox:
            return "listbox";
        case WinClass::ComboBox:
            return "combobox";
        case WinClass::Mle:
            return "mle";
        case WinClass::Entry:
            return "entry";
        case WinClass::Static:
            return "static";
        case WinClass::GroupBox:
            return "groupbox";
        case WinClass::Button:
            return "button";
    }
    return "?";
}

// Converts to UTF-8 first and then escapes byte by byte. That is sound because the bytes of a
// multibyte character are all 0x80 or higher and cannot match a quote, a backslash or a control
// character.
std::string QuoteText(std::string_view cp866) {
    std::string u = Cp866ToUtf8(cp866), out = "\"";
    for (char c : u) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                // Without the cast, a signed char of 0x80 or more would be negative, pass this
                // test and be escaped. Byte 0x07 becomes \x07, four characters that fit the buffer
                // with their NUL.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(c));
                    out += b;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Lists each top window followed by its controls, then the open message boxes. A window that
// closes between the listing and its snapshot is skipped.
std::string HeadlessDriver::Dump() const {
    std::string out;
    for (HWND h : WinQueryTopWindows()) {
        WinSnapshot f;
        if (!WinQuerySnapshot(h, f)) continue;
        out += FrameLine(f);
        for (auto& c : Children(f)) out += ControlLines(c);
    }
    for (auto& b : WinQueryMessageBoxes())
        out += "messagebox " + std::to_string(b.box) + " " + QuoteText(b.text) + " title " +
               QuoteText(b.title) + "\n";
    return out;
}

// Works on hidden and disabled controls too, since it does not go through Control. The result is
// empty when the target window or the control does not exist.
std::string HeadlessDriver::Show(ULONG id) const {
    HWND c = WinWindowFromID(TargetWindow(), id);
    WinSnapshot s;
    if (!c || !WinQuerySnapshot(c, s)) return "";
    return ControlLines(s);
}

std::string HeadlessDriver::Json() const {
    JsonDoc windows = JsonDoc::array();
    for (HWND h : WinQueryTopWindows()) {
        WinSnapshot f;
        if (!WinQuerySnapshot(h, f)) continue;
        JsonDoc w{{"hwnd", f.hwnd},
                  {"dialog", f.dlg_id},
                  {"title", Cp866ToUtf8(f.text)},
                  {"visible", f.visible},
                  {"enabled", f.enabled},
                  {"active", f.active},
                  {"focused", f.focused},
                  {"modal", f.modal},
                  {"menu", f.menu_id},
                  {"icon", f.icon_id},
                  {"tasklist", Cp866ToUtf8(f.switch_title)},
                  {"position", {f.x, f.y}},
                  {"size", {f.cx, f.cy}}};
        // Starts as an array for the same reason as the items: a window without controls gives [].
        JsonDoc controls = JsonDoc::array();
        for (auto& c : Children(f)) controls.push_back(ControlJson(c));
        w["controls"] = std::move(controls);
        windows.push_back(std::move(w));
    }
    JsonDoc boxes = JsonDoc::array();
    for (auto& b : WinQueryMessageBoxes())
        boxes.push_back({{"box", b.box},
                         {"text", Cp866ToUtf8(b.text)},
                         {"title", Cp866ToUtf8(b.title)},
                         {"style", b.style}});
    JsonDoc doc{{"focus", WinQueryFocus(HWND_DESKTOP)},
                {"active", WinQueryActiveWindow(HWND_DESKTOP)},
                {"windows", std::move(windows)},
                {"message_boxes", std::move(boxes)}};
    // Without an indent argument the document comes out on a single line, and line feeds within
    // texts are escaped.
    return doc.dump();
}

// The headless driver's script form: one action or query per line (README.md lists them).

#include <cstdlib>
#include <sstream>

#include "frontends/headless/headless.h"
#include "protocol/codepage.h"

namespace {

// Splits a line without copying: rest and the words returned are views into the caller's line,
// which must outlive them. Next eats just one blank after a word, so text taken from rest keeps
// further ones: with "type 7  hi", two calls return "type" and "7" and leave " hi".
struct Words {
    std::string_view rest;
    // The next blank-separated word; empty at the end.
    std::string_view Next() {
        size_t b = rest.find_first_not_of(' ');
        if (b == std::string_view::npos) return rest = {}, std::string_view{};
        rest.remove_prefix(b);
        size_t e = rest.find(' ');
        std::string_view w = rest.substr(0, e);
        rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 1);
        return w;
    }
};

// Accepts a word only if strtol consumes all of it, so an empty word and "12x" fail. Base 0 reads
// "0x10" as 16 and "010" as 8. A failed call may still have written out.
bool Number(std::string_view w, long& out) {
    if (w.empty()) return false;
    std::string s(w);
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 0);
    return *end == '\0';
}

struct KeyName {
    std::string_view name;
    USHORT vk;
};
constexpr KeyName kKeys[] = {
    {"enter", VK_NEWLINE},       {"kpenter", VK_ENTER}, {"tab", VK_TAB},
    {"backtab", VK_BACKTAB},     {"esc", VK_ESC},       {"space", VK_SPACE},
    {"backspace", VK_BACKSPACE}, {"delete", VK_DELETE}, {"left", VK_LEFT},
    {"right", VK_RIGHT},         {"up", VK_UP},         {"down", VK_DOWN},
    {"home", VK_HOME},           {"end", VK_END},
};

// A missing word counts as ok, which is what makes the result optional for dismiss and
// autodismiss. A word that is not one of the four names must be a number and is passed on as the
// result id.
bool BoxResult(std::string_view w, ULONG& out) {
    if (w.empty() || w == "ok") return out = MBID_OK, true;
    if (w == "cancel") return out = MBID_CANCEL, true;
    if (w == "yes") return out = MBID_YES, true;
    if (w == "no") return out = MBID_NO, true;
    long n;
    if (!Number(w, n)) return false;
    out = static_cast<ULONG>(n);
    return true;
}

ActionResult Error(std::string why) {
    return ActionResult{false, std::move(why), {}};
}

}  // namespace

bool HeadlessDriver::IsWaitLine(std::string_view line) {
    Words w{line};
    return w.Next() == "wait";
}

// Looks once and does not block: ok with the output "pending" means not shown yet, ask again with
// the same line. The first look sets the deadline and waiting_ keeps later looks from moving it,
// so "wait 5 101 Hi" is pending for five seconds from the first look and then fails.
ActionResult HeadlessDriver::CheckWait(std::string_view line) {
    Words w{line};
    w.Next();
    long seconds = 0, id = 0;
    if (!Number(w.Next(), seconds) || !Number(w.Next(), id) || w.rest.empty())
        return Error("usage: wait SECONDS ID TEXT");
    const auto now = std::chrono::steady_clock::now();
    if (!waiting_) {
        waiting_ = true;
        wait_until_ = now + std::chrono::seconds(seconds);
    }
    std::string text;
    // The layer holds its texts in CP866, so the text sought is converted before the byte
    // comparison.
    Utf8ToCp866(w.rest, text);
    WinSnapshot s;
    bool shown = false;
    // A control that does not exist yet counts as not shown, so a wait may come before its window
    // opens. The text may be any part of the control's text or of a single list item.
    if (WinQuerySnapshot(WinWindowFromID(TargetWindow(), static_cast<ULONG>(id)), s)) {
        shown = s.text.find(text) != std::string::npos;
        for (const std::string& item : s.items)
            shown = shown || item.find(text) != std::string::npos;
    }
    // Either outcome ends the wait, so the next one gets its own deadline. A match is tested
    // before the deadline: text found on the last look still succeeds, and "wait 0 ..." amounts to
    // a single look.
    if (shown || now >= wait_until_) waiting_ = false;
    if (shown) return {};
    if (now >= wait_until_) return Error("not shown within " + std::to_string(seconds) + " s");
    return ActionResult{true, {}, "pending"};
}

// Trailing CRs and blanks go first, so scripts with CRLF line ends work, but a text argument
// cannot end in blanks. Commands that take text use w.rest once their leading words are read.
ActionResult HeadlessDriver::RunLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    Words w{line};
    std::string_view cmd = w.Next();
    if (cmd.empty() || cmd[0] == '#') return {};
    long a = 0, b = 0;

    if (cmd == "type") {
        if (!Number(w.Next(), a)) return Error("usage: type ID TEXT");
        std::string cp866;
        Utf8ToCp866(w.rest, cp866);
        return DoType(static_cast<ULONG>(a), cp866);
    }
    if (cmd == "chars") {
        std::string cp866;
        Utf8ToCp866(w.rest, cp866);
        return DoChars(cp866);
    }
    if (cmd == "key") {
        std::string_view name = w.Next();
        for (const KeyName& k : kKeys)
            if (k.name == name) return DoKey(k.vk);
        return Error("unknown key '" + std::string(name) + "'");
    }
    if (cmd == "click" || cmd == "menu" || cmd == "focus" || cmd == "show" || cmd == "load") {
        if (!Number(w.Next(), a)) return Error("usage: " + std::string(cmd) + " ID");
        auto id = static_cast<ULONG>(a);
        if (cmd == "click") return DoClick(id);
        if (cmd == "menu") return DoMenu(id);
        if (cmd == "focus") return DoFocus(id);
        if (cmd == "load") return DoLoad(id);
        std::string s = Show(id);
        // An empty result from Show is taken to mean that the control was not found.
        if (s.empty()) return Error("no control " + std::to_string(id));
        return ActionResult{true, {}, s};
    }
    if (cmd == "select" || cmd == "dblclick") {
        if (!Number(w.Next(), a) || !Number(w.Next(), b))
            return Error("usage: " + std::string(cmd) + " ID INDEX");
        return DoSelect(static_cast<ULONG>(a), static_cast<LONG>(b), cmd == "dblclick");
    }
    if (cmd == "activate" || cmd == "close" || cmd == "window") {
        std::string_view arg = w.Next();
        if (cmd == "window" && (arg.empty() || arg == "active")) return Target(NULLHANDLE);
        // Without a word a stays 0, so activate and close hand on a null handle; window has
        // already returned by then.
        if (!arg.empty() && !Number(arg, a)) return Error("usage: " + std::string(cmd) + " [HWND]");
        auto h = static_cast<HWND>(a);
        if (cmd == "activate") return DoActivate(h);
        if (cmd == "close") return DoClose(h);
        return Target(h);
    }
    if (cmd == "deactivate") {
        WinSetActiveWindow(HWND_DESKTOP, NULLHANDLE);
        return {};
    }
    if (cmd == "dismiss" || cmd == "autodismiss") {
        std::string_view arg = w.Next();
        if (cmd == "autodismiss") {
            ULONG r = MBID_OK;
            // The result is read for "off" as well, so a bad word there is an error too; left out,
            // it is MBID_OK.
            if ((arg != "on" && arg != "off") || !BoxResult(w.Next(), r))
                return Error("usage: autodismiss on|off [RESULT]");
            SetAutoDismiss(arg == "on", r);
            return {};
        }
        ULONG r;
        if (!BoxResult(arg, r)) return Error("usage: dismiss [ok|cancel|yes|no|NUMBER]");
        return DoDismiss(r);
    }
    if (cmd == "dump") return ActionResult{true, {}, Dump()};
    if (cmd == "json") return ActionResult{true, {}, Json() + "\n"};
    if (cmd == "boxes") {
        std::ostringstream o;
        for (auto& box : BoxesShown())
            o << "messagebox " << box.box << " " << QuoteText(box.text) << " title "
              << QuoteText(box.title) << " id " << box.id << " style " << box.style << "\n";
        return ActionResult{true, {}, o.str()};
    }
    if (cmd == "echo") return ActionResult{true, {}, std::string(w.rest) + "\n"};
    if (cmd == "wait") {  // read from a script, it waits; run on its own, it only looks
        ActionResult r = CheckWait(line);
        // A pending look leaves waiting_ set; unless it is cleared, the next wait would inherit
        // this one's deadline.
        waiting_ = false;
        return r.ok && r.output == "pending" ? Error("not shown yet") : r;
    }
    if (cmd == "quit") {
        // Posted rather than acted on here, so this line still returns its result before the
        // message loop ends.
        WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
        return {};
    }
    return Error("unknown command '" + std::string(cmd) + "'");
}

/*
 * Reads and rewrites an entry field through window messages. InputLineKey passes the field's text
 * to the history or the completer in InputLineState and shows what they return; TakeInputLine
 * empties the field and adds its line to the same history.
 */
#include "ui/input_keys.h"

#include <vector>

#include "chat/roster.h"
#include "ui/winsys/winsys.h"

namespace {

std::string InputText(HWND input) {
    // One byte more than the length, for the terminator that the query writes; the resize below
    // removes it again.
    std::string text(static_cast<std::size_t>(WinQueryWindowTextLength(input)) + 1, '\0');
    const LONG length = WinQueryWindowText(input, static_cast<LONG>(text.size()), text.data());
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

void ShowInput(HWND input, const std::string& text, std::size_t cursor) {
    WinSetWindowText(input, text.c_str());
    const auto at = static_cast<SHORT>(cursor);
    // Both ends equal means a cursor without a selection. It is set after the text, because the
    // offset refers to the new text.
    WinSendMsg(input, EM_SETSEL, MPFROM2SHORT(at, at), MPVOID);
}

}  // namespace

std::string TakeInputLine(HWND input, InputLineState& state) {
    // The whole entry, whatever its length, so that nothing stays behind for the next line.
    const std::string line = InputText(input);
    // EM_CLEAR deletes only what is selected, so everything is selected first.
    WinSendMsg(input, EM_SETSEL, MPFROM2SHORT(0, static_cast<SHORT>(line.size())), MPVOID);
    WinSendMsg(input, EM_CLEAR, MPVOID, MPVOID);
    state.sent.Add(line);
    return line;
}

bool InputLineKey(HWND input, USHORT vkey, InputLineState& state) {
    std::string line;
    switch (vkey) {
        case VK_UP:
            if (state.sent.Up(InputText(input), line)) ShowInput(input, line, line.size());
            return true;
        case VK_DOWN:
            if (state.sent.Down(line)) ShowInput(input, line, line.size());
            return true;
        case VK_TAB: {
            std::vector<std::string> nicks;
            for (const RosterEntry* entry : Users.Shown()) nicks.push_back(entry->nick);
            const MRESULT selection = WinSendMsg(input, EM_QUERYSEL, MPVOID, MPVOID);
            // The second half of the reply is the selection's end.
            const auto cursor = static_cast<std::size_t>(SHORT2FROMMR(selection));
            NickCompleter::Result done;
            if (state.completer.Complete(InputText(input), cursor, nicks, done))
                ShowInput(input, done.line, done.cursor);
            return true;
        }
        default:
            return false;
    }
}

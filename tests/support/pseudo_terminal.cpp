/*
 * Runs ncurses on the inner side of a pseudo-terminal pair held by the process itself. The
 * constructor opens the pair, sets up the screen and last of all starts the thread that reads and
 * counts what reaches the outer side; a step that fails leaves error_ set and screen_ null. The
 * screen is read through curses' global stdscr, which has no locking, so OnScreen() and
 * BeforeCursor() belong on the thread that draws.
 */
#include "tests/support/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include <curses.h>

PseudoTerminal::PseudoTerminal(unsigned short rows, unsigned short columns) {
    std::setlocale(LC_ALL, "C.UTF-8");
    winsize size{rows, columns, 0, 0};
    if (openpty(&outer_, &inner_, nullptr, nullptr, &size) != 0) {
        error_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    // Each stream gets a duplicate of its own, as fclose() closes the descriptor under it and the
    // destructor closes inner_ separately.
    output_ = fdopen(dup(inner_), "w");
    input_ = fdopen(dup(inner_), "r");
    if (!output_ || !input_) {
        error_ = "the pseudo-terminal cannot be opened as a stream";
        return;
    }
    screen_ = newterm("xterm", output_, input_);
    if (!screen_) {
        error_ = "no terminal description for xterm";
        return;
    }
    set_term(screen_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    drain_ = std::thread([this] {
        char buf[8192];
        while (!stop_) {
            pollfd p{outer_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(outer_, buf, sizeof buf);
            if (n <= 0) break;
            bytes_ += n;
        }
    });
}

PseudoTerminal::~PseudoTerminal() {
    // endwin() still writes to the terminal, so the drain thread is stopped only afterwards; with
    // nobody reading, that write could block.
    if (screen_) {
        endwin();
        delscreen(screen_);
    }
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (output_) fclose(output_);
    if (input_) fclose(input_);
    if (inner_ >= 0) close(inner_);
    if (outer_ >= 0) close(outer_);
}

void PseudoTerminal::Type(std::string_view keys) const {
    [[maybe_unused]] ssize_t n = write(outer_, keys.data(), keys.size());
}

bool PseudoTerminal::OnScreen(const std::wstring& text) {
    int y, x;
    getyx(stdscr, y, x);
    std::wstring row(static_cast<size_t>(COLS) + 1, L'\0');
    bool found = false;
    for (int r = 0; r < LINES && !found; ++r)
        found = mvwinnwstr(stdscr, r, 0, row.data(), COLS) != ERR &&
                std::wstring_view(row.c_str()).find(text) != std::wstring_view::npos;
    wmove(stdscr, y, x);
    return found;
}

wchar_t PseudoTerminal::BeforeCursor() {
    int y, x;
    getyx(stdscr, y, x);
    // At column 0 nothing is read and the zeroed cell gives L'\0'.
    wchar_t cell[2] = {};
    if (x > 0) mvwinnwstr(stdscr, y, x - 1, cell, 1);
    wmove(stdscr, y, x);
    return cell[0];
}

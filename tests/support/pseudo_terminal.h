#pragma once

// A pseudo-terminal of the process's own with ncurses on its inner side: the terminal
// window is drawn on it as on a user's terminal, without one. What the driver writes is
// read off the outer side on a thread of its own and counted, as a terminal takes it; keys
// are written into it as a user types them. The tests of the terminal driver's frames and
// the terminal's flood benchmark both drive the window through it.

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

// ncurses' screen, declared as its header does (curses.h defines TRUE, FALSE and OK as
// macros, which the window layer's headers define too).
struct screen;

class PseudoTerminal {
  public:
    // A terminal of `rows` by `columns` in the C.UTF-8 locale, made the current screen;
    // ready() says whether it could be made, error() why not.
    PseudoTerminal(unsigned short rows, unsigned short columns);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ready() const { return screen_ != nullptr; }
    const std::string& error() const { return error_; }
    // Where the driver reads the keys from (TtyDriver's input).
    int input() const { return input_ ? fileno(input_) : -1; }
    // Types `keys` into the terminal. Safe from any thread.
    void Type(std::string_view keys) const;
    // The bytes drawn to the terminal so far.
    long long bytes_drawn() const { return bytes_; }

    // The screen as last drawn. Reading moves the screen's cursor, which is put back where
    // the driver left it.
    // Whether `text` stands on some row.
    static bool OnScreen(const std::wstring& text);
    // The character just before the cursor: the last one typed into a field.
    static wchar_t BeforeCursor();

  private:
    int outer_ = -1, inner_ = -1;
    FILE* output_ = nullptr;
    FILE* input_ = nullptr;
    screen* screen_ = nullptr;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> bytes_{0};
    std::thread drain_;
};

#pragma once

// The status line's entries: a key and what it does, fitted to the terminal's width. Pure:
// the driver says which entries there are and draws what is left.

#include <string>
#include <vector>

struct StatusEntry {
    std::string key, does;
    int keep = 0;                      // the higher, the longer it stays when the row is too narrow
    int lit_begin = -1, lit_end = -1;  // the part of `does` drawn lit (the current tab)
    // Parts of `does` in a colour slot (1 to kLineColors): tabs named after a nickname.
    struct Colored {
        int begin, end;
        long color;
    };
    std::vector<Colored> colored = {};
};

// The cells the entries take on the row: a blank before each, key and text apart by one.
int StatusWidth(const std::vector<StatusEntry>& entries);

// Drops the entries least kept (the first of equals) until the rest fit in `cols`; one
// entry always stays.
void FitStatus(std::vector<StatusEntry>& entries, int cols);

// The tab strip's entry: "Alt-1..n" and, for the current tab and each whose title counts
// things waiting, "[i title]", titles cut to a readable length; the current one lit, and
// each title in its tab's colour slot (`colors`, one for each title; 0 or none: plain).
StatusEntry TabsEntry(const std::vector<std::string>& titles, int current,
                      const std::vector<long>& colors = {});

// The window's state (the status fields of the window in front) in `room` cells: its fields
// apart by " | ", as many from the first as fit whole; empty when not even the first does.
std::string StateText(const std::vector<std::string>& fields, int room);

// What is waiting behind the window in front: the newest one's title, cut to `most`
// bytes, and how many more there are.
std::string WaitingNotice(std::string title, size_t more, size_t most);

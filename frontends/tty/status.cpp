/*
 * Builds the texts of the status line and fits them to a width counted in bytes, one cell to a
 * byte. TabsEntry records the lit and coloured parts as offsets into the text while it appends, so
 * the order of its steps matters.
 */
#include "frontends/tty/status.h"

#include <algorithm>
#include <utility>

#include "frontends/tty/layout.h"

int StatusWidth(const std::vector<StatusEntry>& entries) {
    int w = 0;
    // "F1" with "Help" counts 2 + 4 + 3 = 9 cells; without a key the blank between the two falls
    // away.
    for (const StatusEntry& e : entries)
        w += static_cast<int>(e.key.size() + e.does.size()) + (e.key.empty() ? 2 : 3);
    return w;
}

void FitStatus(std::vector<StatusEntry>& entries, int cols) {
    while (entries.size() > 1 && StatusWidth(entries) > cols) {
        entries.erase(std::min_element(
            entries.begin(), entries.end(),
            [](const StatusEntry& a, const StatusEntry& b) { return a.keep < b.keep; }));
    }
}

StatusEntry TabsEntry(const std::vector<std::string>& titles, int current,
                      const std::vector<long>& colors) {
    StatusEntry e{"Alt-1.." + std::to_string(titles.size()), "", 8};
    for (size_t i = 0; i < titles.size(); ++i) {
        std::string title = titles[i];
        const bool is_current = static_cast<int>(i) == current;
        if (!is_current && !TitleShowsCount(title)) continue;
        constexpr size_t kMostTitle = 24;
        // A title of 30 bytes keeps its first 21 and the dots, 24 in all.
        if (title.size() > kMostTitle) title = title.substr(0, kMostTitle - 3) + "...";
        if (!e.does.empty()) e.does += ' ';
        if (is_current) e.lit_begin = static_cast<int>(e.does.size());
        e.does += "[" + std::to_string(i + 1) + " ";
        if (i < colors.size() && colors[i] > 0) {
            const int begin = static_cast<int>(e.does.size());
            // The range covers the title without number and brackets: in "[1 Main]" the colour
            // runs from 3 to 7, while the lit part is 0 to 8.
            e.colored.push_back({begin, begin + static_cast<int>(title.size()), colors[i]});
        }
        e.does += title + "]";
        if (is_current) e.lit_end = static_cast<int>(e.does.size());
    }
    return e;
}

std::string StateText(const std::vector<std::string>& fields, int room) {
    std::string text;
    for (const std::string& field : fields) {
        const std::string longer = text.empty() ? field : text + " | " + field;
        // The first field that does not fit ends the text, even if a later, shorter one would.
        if (static_cast<int>(longer.size()) > room) break;
        text = longer;
    }
    return text;
}

std::string WaitingNotice(std::string title, size_t more, size_t most) {
    // The subtraction is unsigned, so `most` has to be at least 3; the quotes come on top of it.
    if (title.size() > most) title = title.substr(0, most - 3) + "...";
    std::string notice = "\"" + title + "\"";
    if (more > 0)
        notice += " and " + std::to_string(more) + " more are waiting";
    else
        notice += " is waiting";
    return notice;
}

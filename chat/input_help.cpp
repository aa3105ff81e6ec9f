/*
 * Finds whole words in code page 866 text, completes nicknames and walks through the lines sent.
 * Mentions tries the nickname and then the watched words, which WatchWords splits from their
 * stored form, through ContainsWord. NickCompleter and InputHistory keep state between calls: the
 * first compares the line and cursor with its last result to tell a repeated Tab from a new one,
 * the second holds a position that Add moves back past the newest line.
 */
#include "chat/input_help.h"

#include <algorithm>

#include "protocol/collate.h"

namespace {

// Letters of code page 866 (Latin and Cyrillic, Ё..ў included), digits and '_'.
bool IsWordByte(unsigned char c) {
    if ((c >= '0' && c <= '9') || c == '_') return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // The bytes 0xB0 to 0xDF between the two ranges are box-drawing characters in this code page,
    // and they end a word.
    return (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xF7);
}

bool SameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Cp866Lower(static_cast<unsigned char>(a[i])) !=
            Cp866Lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool ContainsWord(std::string_view text, std::string_view word) {
    if (word.empty() || word.size() > text.size()) return false;
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        // A match inside a longer word does not end the search: for "ann" in "annex ann", position
        // 0 fails on the "e" after it and position 6 succeeds.
        if (!SameFolded(text.substr(at, word.size()), word)) continue;
        const bool starts = at == 0 || !IsWordByte(static_cast<unsigned char>(text[at - 1]));
        const std::size_t end = at + word.size();
        const bool ends = end == text.size() || !IsWordByte(static_cast<unsigned char>(text[end]));
        if (starts && ends) return true;
    }
    return false;
}

bool Mentions(std::string_view text, std::string_view nick, const std::vector<std::string>& words) {
    if (ContainsWord(text, nick)) return true;
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return ContainsWord(text, w); });
}

std::vector<std::string> WatchWords(std::string_view stored) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : stored) {
        if (c == ',' || IsBlank(c)) {
            // Separators in a row add no empty word: "ann, bob" gives "ann" and "bob". The clear()
            // after the move matters, since a moved-from string has no specified content.
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool NickCompleter::Complete(const std::string& line, std::size_t cursor,
                             const std::vector<std::string>& nicks, Result& result) {
    cursor = std::min(cursor, line.size());
    // Another Tab on what the last one left goes on to the next nickname.
    const bool again = line == last_line_ && cursor == last_cursor_ && !prefix_.empty();
    // On a repeated Tab, prefix_, start_ and rest_ stay as the first Tab set them, so matching
    // still goes by what was typed and not by the nickname put in its place.
    if (!again) {
        std::size_t start = cursor;
        while (start > 0 && !IsBlank(line[start - 1])) --start;
        if (start == cursor) return false;
        prefix_ = line.substr(start, cursor - start);
        start_ = start;
        rest_ = line.substr(cursor);
        next_ = 0;
    }
    std::vector<const std::string*> matches;
    for (const std::string& nick : nicks)
        if (nick.size() >= prefix_.size() &&
            SameFolded(std::string_view(nick).substr(0, prefix_.size()), prefix_))
            matches.push_back(&nick);
    if (matches.empty()) return false;
    // The roster may have shrunk since the last Tab, hence the remainder: with next_ at 3 and two
    // matches left, index 1 is taken and next_ becomes 0.
    const std::string& chosen = *matches[next_ % matches.size()];
    next_ = (next_ + 1) % matches.size();
    // A comma after a nickname that starts the line; a blank unless one follows already.
    std::string completed = line.substr(0, start_) + chosen + (start_ == 0 ? "," : "");
    if (rest_.empty() || !IsBlank(rest_[0])) completed += ' ';
    // "an" with the cursor at 2 becomes "Anna, " with the cursor at 6. In "hi an there" with the
    // cursor at 5, the blank in rest_ is kept and stepped over: "hi Anna there", cursor at 8.
    result.cursor = completed.size() + (rest_.empty() || !IsBlank(rest_[0]) ? 0 : 1);
    result.line = completed + rest_;
    last_line_ = result.line;
    last_cursor_ = result.cursor;
    return true;
}

void InputHistory::Add(const std::string& line) {
    if (!line.empty() && (lines_.empty() || lines_.back() != line)) {
        lines_.push_back(line);
        if (lines_.size() > kLines) lines_.erase(lines_.begin());
    }
    at_ = lines_.size();
    draft_.clear();
}

bool InputHistory::Up(const std::string& typing, std::string& line) {
    if (at_ > lines_.size()) at_ = lines_.size();
    if (at_ == 0) return false;
    // Only the first step up saves the draft; later steps would overwrite it with a recalled line.
    if (at_ == lines_.size()) draft_ = typing;
    line = lines_[--at_];
    return true;
}

bool InputHistory::Down(std::string& line) {
    if (at_ >= lines_.size()) return false;
    ++at_;
    // With "a" and "b" sent, Up, Up, Down, Down gives "b", "a", "b" and then the draft.
    line = at_ == lines_.size() ? draft_ : lines_[at_];
    return true;
}

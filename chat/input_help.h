#pragma once

// What an input line offers beyond typing: completion of a nickname from the roster, the
// lines sent before, and whether a line mentions the user. Pure functions and small state,
// no window: the ui binds them to its input lines and transcripts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Whether `text` holds `word` as a whole word, compared case-insensitively (code page 866
// letters fold): neither neighbour is a letter, a digit or '_'.
bool ContainsWord(std::string_view text, std::string_view word);
// Whether a line from someone else speaks to the user: their nickname or one of the words
// they watch for, each as a whole word.
bool Mentions(std::string_view text, std::string_view nick, const std::vector<std::string>& words);
// The words to watch for from their stored form: separated by commas or blanks.
std::vector<std::string> WatchWords(std::string_view stored);

// Tab completion of the nickname before the cursor. The first Tab takes the first nickname
// (in the order given) that begins with the word before the cursor, compared
// case-insensitively; each further Tab on the result takes the next one, round again.
// A nickname that starts the line is followed by ", ", elsewhere by " " (a blank that
// follows already is kept instead), and the cursor goes after it.
class NickCompleter {
  public:
    struct Result {
        std::string line;
        std::size_t cursor;
    };
    // False, and nothing changed, when nothing before the cursor can be completed.
    bool Complete(const std::string& line, std::size_t cursor,
                  const std::vector<std::string>& nicks, Result& result);

  private:
    std::string prefix_;     // what the user had typed
    std::size_t start_ = 0;  // where the completed word begins
    std::string rest_;       // what followed the cursor
    std::size_t next_ = 0;   // the candidate the next Tab takes
    std::string last_line_;  // the line as the last completion left it
    std::size_t last_cursor_ = 0;
};

// The lines sent from one input line, newest last, at most kLines of them; Up and Down walk
// through them, and Down past the newest gives back what was being typed.
class InputHistory {
  public:
    static constexpr std::size_t kLines = 100;

    // A line sent (empty lines and a repeat of the newest are not kept); the walk restarts.
    void Add(const std::string& line);
    // The older line, or false at the oldest. `typing` is what the input line holds now; it
    // is kept when the walk begins.
    bool Up(const std::string& typing, std::string& line);
    // The newer line (or what was being typed), or false when not walking.
    bool Down(std::string& line);
    std::size_t Size() const { return lines_.size(); }

  private:
    std::vector<std::string> lines_;
    std::size_t at_ = 0;  // lines_.size(): not walking
    std::string draft_;
};

// List box and combo box messages, against the results the program relies on.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "protocol/codepage.h"
#include "tests/ui/fixture.h"

namespace testui {
namespace {

// The tests are written in UTF-8, but the controls store and compare code page 866 bytes, so
// non-ASCII text passes through here on its way in and for the expected values.
std::string Cp(std::string_view utf8) {
    std::string out;
    Utf8ToCp866(utf8, out);
    return out;
}

// The parameter is a control id, and each TEST_P runs once for the list box and once for the combo
// box, which must give the same results.
class ListTest : public UiTest, public ::testing::WithParamInterface<ULONG> {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        Open();
    }
    ULONG id() const { return GetParam(); }
    // Returns the index the item went to, or LIT_ERROR. The position is either an index or one of
    // the LIT_ codes, with sorted insertion as the default.
    LONG Insert(const std::string& s, SHORT where = LIT_SORTASCENDING) {
        return LONGFROMMR(Send(id(), LM_INSERTITEM, MPFROMSHORT(where), MPFROMP(s.c_str())));
    }
    // Reads the list back through its own messages. Index and buffer size share mp1, 16 bits each,
    // and a text comes back cut to 255 characters plus its NUL.
    std::vector<std::string> Items() {
        std::vector<std::string> out;
        LONG n = LONGFROMMR(Send(id(), LM_QUERYITEMCOUNT));
        for (LONG i = 0; i < n; ++i) {
            char buf[256];
            Send(id(), LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<SHORT>(i), sizeof buf),
                 MPFROMP(buf));
            out.emplace_back(buf);
        }
        return out;
    }
    // Reads the low 16 bits of the result, enough for the short lists here. MoreThan32767Items
    // reads the full LONG instead.
    LONG Search(const std::string& s, USHORT flags, SHORT start = LIT_FIRST) {
        return SHORT1FROMMR(Send(id(), LM_SEARCHSTRING,
                                 MPFROM2SHORT(static_cast<SHORT>(flags), start),
                                 MPFROMP(s.c_str())));
    }
    LONG Selection() { return SHORT1FROMMR(Send(id(), LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST))); }
    BOOL SelectItem(LONG i, BOOL on = TRUE) {
        return static_cast<BOOL>(
            Send(id(), LM_SELECTITEM, MPFROMSHORT(static_cast<SHORT>(i)), MPFROMSHORT(on)));
    }
};

struct SortCase {
    const char* what;
    std::vector<const char*> inserted;  // UTF-8
    std::vector<const char*> expected;
};

TEST_P(ListTest, SortedInsertionFoldsCaseThenComparesBytes) {
    // Folded text decides first and raw bytes break ties, so "B" (0x42) comes before "b" (0x62). Ё
    // needs the folding to land between Е and Ж: its code in page 866 lies after the other Russian
    // letters, and plain byte order would put it last.
    const SortCase cases[] = {
        {"case-insensitive", {"bob", "Alice", "carol"}, {"Alice", "bob", "carol"}},
        {"equal folded: byte order", {"b", "B", "a"}, {"a", "B", "b"}},
        {"prefix first", {"Annabel", "Ann"}, {"Ann", "Annabel"}},
        {"Cyrillic folded", {"Яна", "анна", "Борис", "вера"}, {"анна", "Борис", "вера", "Яна"}},
        {"Ё between Е and Ж", {"жук", "Ёж", "еда"}, {"еда", "Ёж", "жук"}},
        {"Latin before Cyrillic", {"Иван", "ivan"}, {"ivan", "Иван"}},
        {"user list entries",
         {"Zed [Away     ]", "ann [DND      ]", "Bob [Available]"},
         {"ann [DND      ]", "Bob [Available]", "Zed [Away     ]"}},
    };
    for (const SortCase& c : cases) {
        // One control serves the whole table, so each case starts by emptying it.
        Send(id(), LM_DELETEALL);
        for (const char* s : c.inserted) Insert(Cp(s));
        std::vector<std::string> want;
        for (const char* s : c.expected) want.push_back(Cp(s));
        EXPECT_EQ(Items(), want) << c.what;
    }
}

TEST_P(ListTest, InsertItemResults) {
    EXPECT_EQ(Insert("m"), 0);
    EXPECT_EQ(Insert("z"), 1);
    EXPECT_EQ(Insert("a"), 0);             // sorted: the index it went to
    EXPECT_EQ(Insert("end", LIT_END), 3);  // appended, whatever the order
    EXPECT_EQ(Insert("top", 0), 0);        // at an index
    // The list now holds five items, so 6 lies past even the position after the last one.
    EXPECT_EQ(Insert("x", 6), LIT_ERROR);  // beyond the count
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_INSERTITEM, MPFROMSHORT(LIT_END), 0)), LIT_ERROR);
    EXPECT_EQ(Items(), (std::vector<std::string>{"top", "a", "m", "z", "end"}));
    // Insertion at LIT_SORTASCENDING into a list left unsorted goes before the first
    // greater item from the top.
    EXPECT_EQ(Insert("b"), 0);
}

TEST_P(ListTest, SearchString) {
    // Appended, not sorted, so the indexes in the table below follow this order: "#Main" is 0 and
    // "Петя" is 4.
    for (const char* s :
         {"#Main", "Main", "Bob [Available]", "bobby [Away     ]", "Петя [DND      ]"})
        Insert(Cp(s), LIT_END);
    constexpr USHORT kSub = LSS_SUBSTRING | LSS_CASESENSITIVE;
    // A search starts at the item after the given one and wraps round. "Main" from 0 skips "#Main"
    // and finds item 1, while "#Main" from 4, the last item, comes round to 0. A start of 5 equals
    // the count and is an error, not a miss. With case respected, "bob" passes over "Bob" at 2 and
    // matches "bobby" at 3.
    struct Case {
        const char* text;
        USHORT flags;
        SHORT start;
        LONG expected;
    } cases[] = {
        {"#Main", kSub, LIT_FIRST, 0},
        {"Main", kSub, LIT_FIRST, 0},         // inside "#Main", the first from the top
        {"main", kSub, LIT_FIRST, LIT_NONE},  // case-sensitive miss
        {"main", LSS_SUBSTRING, LIT_FIRST, 0},
        {"Bob", kSub, LIT_FIRST, 2},
        {"bob", kSub, LIT_FIRST, 3},   // inside a longer nickname
        {"Away", kSub, LIT_FIRST, 3},  // inside a mode word
        {"zed", kSub, LIT_FIRST, LIT_NONE},
        {"Main", LSS_CASESENSITIVE, LIT_FIRST, 1},  // whole text only
        {"bo", LSS_PREFIX, LIT_FIRST, 2},
        {"Main", kSub, 0, 1},                   // from the item after the start
        {"#Main", kSub, 4, 0},                  // and round to the top
        {"Main", kSub, 5, LIT_ERROR},           // start beyond the list
        {"ПЕТЯ", LSS_SUBSTRING, LIT_FIRST, 4},  // Cyrillic folding
        {"ПЕТЯ", kSub, LIT_FIRST, LIT_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search(Cp(c.text), c.flags, c.start), c.expected)
            << c.text << " from " << c.start;
    // A null text is an error, while a search in an empty list is just a miss.
    EXPECT_EQ(SHORT1FROMMR(Send(id(), LM_SEARCHSTRING, MPFROM2SHORT(kSub, LIT_FIRST), 0)),
              LIT_ERROR);
    Send(id(), LM_DELETEALL);
    EXPECT_EQ(Search("x", kSub), LIT_NONE);
}

// Follows "b" as the list changes around it: selected at 1, moved to 2 by an insertion at the top,
// back to 1 when that item is deleted. A failed selection leaves the old one alone, and deleting
// the selected item leaves none rather than moving to a neighbour.
TEST_P(ListTest, SelectionFollowsItsItem) {
    for (const char* s : {"a", "b", "c"}) Insert(s);
    EXPECT_EQ(Selection(), LIT_NONE);
    EXPECT_TRUE(SelectItem(1));
    EXPECT_EQ(Selection(), 1);
    // The query looks for a selected item after the given index, so asking from 1 does not find
    // item 1 itself.
    EXPECT_EQ(SHORT1FROMMR(Send(id(), LM_QUERYSELECTION, MPFROMSHORT(1))),
              LIT_NONE);  // none after 1
    Insert("0");          // before it
    EXPECT_EQ(Selection(), 2);
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_DELETEITEM, MPFROMSHORT(0))), 3);  // items left
    EXPECT_EQ(Selection(), 1);
    EXPECT_FALSE(SelectItem(7));
    EXPECT_EQ(Selection(), 1);
    EXPECT_TRUE(SelectItem(1, FALSE));
    EXPECT_EQ(Selection(), LIT_NONE);
    SelectItem(2);
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_DELETEITEM, MPFROMSHORT(2))), 2);
    EXPECT_EQ(Selection(), LIT_NONE);  // the selected item went
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_DELETEITEM, MPFROMSHORT(5))), LIT_ERROR);
    SelectItem(0);
    Send(id(), LM_DELETEALL);
    EXPECT_EQ(Items().size(), 0u);
    EXPECT_EQ(Selection(), LIT_NONE);
}

TEST_P(ListTest, QueryItemTextCutsToTheSizeWithItsNul) {
    Insert("Bob [Available]");  // 15 characters
    // The size includes the NUL: 16 holds all 15 characters, 15 cuts to 14, and 1 leaves room for
    // the NUL alone. A missing index gives length 0 and an empty string.
    struct Case {
        SHORT index, size;
        LONG result;
        const char* text;
    } cases[] = {
        {0, 62, 15, "Bob [Available]"},
        {0, 16, 15, "Bob [Available]"},
        {0, 15, 14, "Bob [Available"},
        {0, 5, 4, "Bob "},
        {0, 1, 0, ""},
        {3, 62, 0, ""},
    };
    for (const Case& c : cases) {
        char buf[64];
        // With no zero byte left in the buffer, the string comparison depends on the NUL the
        // control writes, also where the result is empty.
        std::fill(std::begin(buf), std::end(buf), 'x');
        LONG r =
            LONGFROMMR(Send(id(), LM_QUERYITEMTEXT, MPFROM2SHORT(c.index, c.size), MPFROMP(buf)));
        EXPECT_EQ(r, c.result) << c.size;
        EXPECT_STREQ(buf, c.text) << c.size;
    }
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(0))), 15);
    // Unlike the text query above, which answers 0 for a missing item, the length query reports an
    // error.
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(1))), LIT_ERROR);
}

// A new text does not sort the item again: "zz" stays at 0, ahead of "m".
TEST_P(ListTest, SetItemTextKeepsThePosition) {
    for (const char* s : {"a", "m", "z"}) Insert(s);
    EXPECT_TRUE(Send(id(), LM_SETITEMTEXT, MPFROMSHORT(0), MPFROMP("zz")));
    EXPECT_FALSE(Send(id(), LM_SETITEMTEXT, MPFROMSHORT(3), MPFROMP("q")));
    EXPECT_EQ(Items(), (std::vector<std::string>{"zz", "m", "z"}));
}

// Sorted insertion and exact search bisect while the list is in order and scan once a changed
// text or a placed insertion has broken it: either way the results are the same.
TEST_P(ListTest, ExactSearchAndSortedInsertionHoldInAndOutOfOrder) {
    // Sorted without regard to case, these land at 0 to 3 as written. The exact search must still
    // tell "cid" from "Cid", though both fold to the same place in the order.
    for (const char* s : {"Ann", "bob", "Cid", "dan"}) Insert(s);
    EXPECT_EQ(Search("Cid", LSS_CASESENSITIVE), 2);
    EXPECT_EQ(Search("cid", LSS_CASESENSITIVE), LIT_NONE) << "exact, case and all";
    EXPECT_EQ(Search("Ci", LSS_CASESENSITIVE), LIT_NONE) << "the whole text";
    // "zed" at index 0 breaks the order. A bisecting search for "dan" could now go the wrong way,
    // and "carl" goes before "zed", the first greater item from the top.
    Send(id(), LM_SETITEMTEXT, MPFROMLONG(0), MPFROMP("zed"));  // out of order now
    EXPECT_EQ(Search("zed", LSS_CASESENSITIVE), 0);
    EXPECT_EQ(Search("dan", LSS_CASESENSITIVE), 3);
    EXPECT_EQ(Insert("carl"), 0) << "before the first item it sorts before";
    EXPECT_EQ(Items(), (std::vector<std::string>{"carl", "zed", "bob", "Cid", "dan"}));
    // Emptying the list also ends its unsorted state, so the insertions that follow sort properly
    // again.
    Send(id(), LM_DELETEALL);
    for (const char* s : {"b", "a", "c"}) Insert(s);
    EXPECT_EQ(Items(), (std::vector<std::string>{"a", "b", "c"})) << "in order again";
    EXPECT_EQ(Search("c", LSS_CASESENSITIVE), 2);
}

// Indexes and counts past a SHORT's range.
TEST_P(ListTest, MoreThan32767Items) {
    // Starting at 100000 gives every number six digits, so text order equals index order and the
    // appended list is also a sorted one. Item i is "u" followed by 100000 + i, which puts
    // "u139000" at 39000.
    for (int i = 0; i < 40000; ++i) Insert("u" + std::to_string(100000 + i), LIT_END);
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_QUERYITEMCOUNT)), 40000);
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST),
                              MPFROMP("u139000"))),
              39000);
    // Indexes this large travel in a whole LONG, where the other tests mostly pass a SHORT.
    EXPECT_TRUE(Send(id(), LM_SETITEMTEXT, MPFROMLONG(39000), MPFROMP("x")));
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_DELETEITEM, MPFROMLONG(39000))), 39999);
    EXPECT_EQ(LONGFROMMR(Send(id(), LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST),
                              MPFROMP("x"))),
              LIT_NONE);
}

// The same tests run against both controls, and the names show in the output which one failed.
INSTANTIATE_TEST_SUITE_P(ListAndCombo, ListTest, ::testing::Values(kList, kCombo),
                         [](const auto& info) {
                             return info.param == kList ? "ListBox" : "ComboBox";
                         });

class ComboTest : public UiTest {};

// The combo box's window text follows its selection: empty while nothing is selected, the item's
// text once it is, and empty again when that item is deleted.
TEST_F(ComboTest, WindowTextIsTheSelectedItem) {
    Open();
    Send(kCombo, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP("#Main"));
    EXPECT_EQ(Text(kCombo), "");
    Send(kCombo, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    EXPECT_EQ(Text(kCombo), "#Main");
    Send(kCombo, LM_DELETEITEM, MPFROMSHORT(0));
    EXPECT_EQ(Text(kCombo), "");
}

TEST_F(ComboTest, UpdateOffHoldsChangesBackUntilOn) {
    Open();
    // Drops the changes that opening the dialog recorded, so what is taken later comes from the
    // two insertions.
    WinTakeChanges();
    WinEnableWindowUpdate(Ctl(kList), FALSE);
    Send(kList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("a"));
    Send(kList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("b"));
    EXPECT_TRUE(WinTakeChanges().empty());
    WinEnableWindowUpdate(Ctl(kList), TRUE);
    // Two insertions made while updates were off arrive as a single change for the window, marked
    // CHG_ITEMS.
    auto changes = WinTakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].hwnd, Ctl(kList));
    EXPECT_TRUE(changes[0].what & CHG_ITEMS);
}

// A driver follows a long list by its edits: made to a copy in order, they give the list
// as it is; the first take, a forced one, or one after too many edits gives every item.
TEST_P(ListTest, TheEditsTakenGiveTheItemsAsTheyAre) {
    const HWND list = Ctl(id());
    std::vector<WinListEdit> edits;
    std::vector<std::string> copy;
    // Brings copy up to date as a driver would and tells how: false when it got the whole list,
    // true when it applied edits.
    const auto take = [&] {
        std::vector<std::string> all;
        if (!WinTakeListChanges(list, edits, all)) {
            copy = all;
            return false;
        }
        for (const WinListEdit& e : edits) {
            // An edit's index refers to the list as the edits before it left it, so they must be
            // applied in order. The iterator is formed before the kind is known, and the clamp
            // keeps it within the copy whatever index comes with the edit.
            const auto at = copy.begin() + std::min<std::ptrdiff_t>(e.index, copy.size());
            switch (e.kind) {
                case WinListEdit::Insert:
                    copy.insert(at, e.text);
                    break;
                case WinListEdit::Erase:
                    copy.erase(at);
                    break;
                case WinListEdit::Set:
                    *at = e.text;
                    break;
                case WinListEdit::Clear:
                    copy.clear();
                    break;
            }
        }
        return true;
    };
    Insert("before");
    EXPECT_FALSE(take()) << "the first take gives every item";
    EXPECT_EQ(copy, Items());
    // Each step starts from the list the last one left. The inserts turn "before" into first, a,
    // before, m, z; deleting 1 and setting 2 then gives first, before, changed, z. The empty step
    // must still count as edits, with none in them.
    struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"nothing", [] {}},
        {"sorted and placed inserts",
         [this] {
             Insert("m");
             Insert("a");
             Insert("z", LIT_END);
             Insert("first", 0);
         }},
        {"a delete and a new text",
         [this] {
             Send(id(), LM_DELETEITEM, MPFROMLONG(1));
             Send(id(), LM_SETITEMTEXT, MPFROMLONG(2), MPFROMP("changed"));
         }},
        {"emptied and filled again",
         [this] {
             Send(id(), LM_DELETEALL);
             Insert("x");
             Insert("b");
         }},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_TRUE(take()) << step.what;
        EXPECT_EQ(copy, Items()) << step.what;
    }
    // The loop's <= makes kListEditLimit + 1 insertions, one more than the limit.
    for (std::size_t i = 0; i <= kListEditLimit; ++i) Insert("many", LIT_END);
    EXPECT_FALSE(take()) << "too many edits: every item";
    EXPECT_EQ(copy, Items());
    Insert("one more");
    std::vector<std::string> all;
    // One edit is pending and would be enough, but the last argument forces the whole list. That
    // also uses up the pending edit, so the next take succeeds with no edits.
    EXPECT_FALSE(WinTakeListChanges(list, edits, all, true)) << "asked for every item";
    EXPECT_EQ(all, Items());
    EXPECT_TRUE(take());
    EXPECT_TRUE(edits.empty());
}

}  // namespace
}  // namespace testui

// The program's templates build the windows their tables describe.

#include <gtest/gtest.h>

#include <map>

#include "protocol/codepage.h"
#include "ui/ids.h"
#include "ui/templates.h"
#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

namespace {

class TemplatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hmq_ = WinCreateMsgQueue(WinInitialize(0), 0);
        RegisterTemplates();
    }
    void TearDown() override { WinDestroyMsgQueue(hmq_); }
    HMQ hmq_ = 0;
};

struct Expect {
    ULONG id;
    WinClass cls;
    SHORT x, y, cx, cy;
    const char* text;
};

void CheckDialog(ULONG dlg_id, const char* title, std::initializer_list<Expect> controls) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, dlg_id, nullptr);
    ASSERT_NE(dlg, NULLHANDLE) << dlg_id;
    WinSnapshot f;
    WinQuerySnapshot(dlg, f);
    EXPECT_EQ(f.text, title);
    EXPECT_EQ(f.children.size(), controls.size()) << dlg_id;
    for (const Expect& e : controls) {
        WinSnapshot s;
        ASSERT_TRUE(WinQuerySnapshot(WinWindowFromID(dlg, e.id), s)) << dlg_id << "/" << e.id;
        EXPECT_EQ(s.cls, e.cls) << e.id;
        EXPECT_EQ((std::array{s.x, s.y, s.cx, s.cy}), (std::array{e.x, e.y, e.cx, e.cy})) << e.id;
        std::string text;
        Utf8ToCp866(e.text, text);
        EXPECT_EQ(s.text, text) << e.id;
        EXPECT_TRUE(s.visible) << e.id;
    }
    WinDestroyWindow(dlg);
}

TEST_F(TemplatesTest, MainDialog) {
    using C = WinClass;
    CheckDialog(
        100, "X",
        {{101, C::Mle, 10, 231, 463, 20, ""},
         {102, C::Mle, 9, 18, 353, 196, ""},
         {103, C::ListBox, 373, 18, 101, 188, ""},
         {104, C::Entry, 374, 216, 101, 7, "USRNAME"},
         {105, C::Entry, 6, 6, 359, 8, ""},
         {106, C::Button, 373, 4, 38, 11, "Update!"},
         {115, C::GroupBox, 4, 227, 473, 32, "Topic:"},
         {113, C::GroupBox, 4, 16, 363, 208, "Channel:"},
         {114, C::GroupBox, 370, 16, 107, 198, "User's in chat:"},
         {126, C::ComboBox, 25, 193, 102, 32, ""}});  // a drop-down list shows its selection
    const DlgTemplate* t = WinQueryDlgTemplate(100);
    EXPECT_FALSE(t->frame.style & WS_VISIBLE);
    EXPECT_TRUE(t->frame.style & FCF_SIZEBORDER);
    std::map<ULONG, const DlgItem*> by_id;
    for (const DlgItem& i : t->items) by_id[i.id] = &i;
    EXPECT_TRUE(by_id[102]->style & MLS_READONLY);
    EXPECT_EQ(by_id[104]->text_limit, 32);
    EXPECT_EQ(by_id[105]->font, "8.Tms Rmn");
    EXPECT_EQ(by_id[103]->font, "9.Times New Roman");
    EXPECT_EQ(by_id[115]->color, 1);
    EXPECT_TRUE(by_id[126]->style & CBS_DROPDOWNLIST);
    EXPECT_TRUE(by_id[106]->style & BS_NOPOINTERFOCUS);
    // On resizing: these grow, the InputLine widens, the rest keep their corners.
    constexpr ULONG kLR = ANCHOR_LEFT | ANCHOR_RIGHT, kTB = ANCHOR_TOP | ANCHOR_BOTTOM;
    EXPECT_EQ(by_id[102]->anchors, kLR | kTB);
    EXPECT_EQ(by_id[103]->anchors & kTB, kTB);
    EXPECT_EQ(by_id[101]->anchors & kLR, kLR);
    EXPECT_EQ(by_id[105]->anchors, kLR | ANCHOR_BOTTOM);
    EXPECT_EQ(by_id[106]->anchors, ANCHOR_RIGHT | ANCHOR_BOTTOM);
    EXPECT_EQ(by_id[104]->anchors, ANCHOR_RIGHT | ANCHOR_TOP);
    EXPECT_EQ(t->initial_focus, 105u);
}

TEST_F(TemplatesTest, MessageDialogsAndInfoSheet) {
    using C = WinClass;
    CheckDialog(107, "Post message",
                {{116, C::Mle, 7, 24, 262, 58, ""},
                 {1, C::Button, 51, 7, 66, 12, "~Send"},
                 {2, C::Button, 171, 7, 61, 12, "Cancel"}});
    CheckDialog(130, "RECVMSG",
                {{1, C::Button, 11, 5, 38, 12, "Okay"},
                 {2, C::Button, 111, 5, 38, 12, "Cancel"},
                 {131, C::Button, 211, 5, 38, 12, "Quote"},
                 {132, C::Mle, 8, 22, 245, 61, ""},
                 {133, C::Static, 8, 87, 245, 8,
                  "Type your reply below; Quote sends it with the message."}});
    CheckDialog(128, "Auto-Answer",
                {{129, C::Entry, 6, 29, 188, 8, ""},
                 {1, C::Button, 60, 7, 36, 11, "Ok"},
                 {2, C::Button, 105, 7, 35, 11, "Cancel"}});
    // Every box labelled, wider than the first sheet's, the channels one to a line.
    CheckDialog(117, "INFO",
                {{118, C::Static, 8, 172, 204, 8, "Имя пользователя:"},
                 {119, C::Static, 8, 161, 204, 8, "Имя компьютера:"},
                 {120, C::Static, 8, 150, 204, 8, "Всего ОЗУ:"},
                 {121, C::Static, 8, 139, 204, 8, "Занято ОЗУ:"},
                 {122, C::Static, 8, 128, 204, 8, "АЙПИ:"},
                 {134, C::Static, 8, 116, 204, 8, "Channels:"},
                 {124, C::Mle, 8, 78, 204, 37, "Text"},
                 {135, C::Static, 8, 67, 204, 8, "Auto-answer:"},
                 {123, C::Mle, 8, 20, 204, 46, "AutoAnswer"},
                 {125, C::Button, 91, 4, 38, 12, "Ok"}});
    EXPECT_EQ(WinQueryDlgTemplate(107)->codepage, 850u);
    EXPECT_EQ(WinQueryDlgTemplate(130)->codepage, 866u);
    EXPECT_EQ(WinQueryDlgTemplate(107)->items[0].format, MLFIE_CFTEXT);
    EXPECT_EQ(WinQueryDlgTemplate(128)->items[0].font, "10.Tms Rmn");
    EXPECT_TRUE(WinQueryDlgTemplate(130)->frame.style & WS_VISIBLE);  // WinLoadDlg shows it
    // Alt and a letter reach each button of a received message, whose texts stay as they are.
    const std::span<const DlgItem> received = WinQueryDlgTemplate(130)->items;
    EXPECT_EQ(MnemonicMarked(received[0].text, &received[0]), "~Okay");
    EXPECT_EQ(MnemonicMarked(received[1].text, &received[1]), "~Cancel");
    EXPECT_EQ(MnemonicMarked(received[2].text, &received[2]), "~Quote");
    EXPECT_FALSE(WinQueryDlgTemplate(117)->items[9].style & BS_DEFAULT);
}

TEST(Mnemonic, TheTemplatesLetterIsMarkedWhereItFirstStandsUnlessTheTextMarksOne) {
    struct Case {
        const char* text;
        char letter;
        const char* want;
    } cases[] = {
        {"Okay", 'O', "~Okay"},  {"Cancel", 'N', "Ca~ncel"}, {"~Send", 'e', "~Send"},
        {"Quote", 'x', "Quote"}, {"Quote", 0, "Quote"},
    };
    for (const Case& c : cases) {
        DlgItem item;
        item.mnemonic = c.letter;
        EXPECT_EQ(MnemonicMarked(c.text, &item), c.want) << c.text << " " << c.letter;
    }
    EXPECT_EQ(MnemonicMarked("Okay", nullptr), "Okay");
}

TEST_F(TemplatesTest, MainMenu) {
    const MenuTemplate* m = WinQueryMenuTemplate(100);
    ASSERT_NE(m, nullptr);
    struct Case {
        ULONG id;
        const char* text;
        ULONG parent;
    } cases[] = {{1030, "~Modes", 0},          {5, "Normal (Available)", 1030},
                 {8, "Offline", 1030},         {1010, "to DND", 1033},
                 {1033, "Autoanswer", 1032},   {1022, "Female", 1034},
                 {1041, "Off", 1035},          {1045, "Nooo...", 1037},
                 {1047, "Of Cource", 1046},    {1051, "Off", 1049},
                 {1031, "Clear window", 1032}, {1052, "Conversation windows", 1032},
                 {1053, "On", 1052},           {1054, "Off", 1052},
                 {1055, "Scrollback", 1032},   {1056, "250 lines", 1055},
                 {1057, "2,000 lines", 1055},  {1058, "10,000 lines", 1055}};
    for (const Case& c : cases) {
        const MenuItem* i = WinFindMenuItem(*m, c.id);
        ASSERT_NE(i, nullptr) << c.id;
        EXPECT_EQ(i->text, c.text);
        EXPECT_EQ(i->parent, c.parent);
    }
    EXPECT_EQ(m->items.size(), 37u);  // with the separator before "Clear window"
    EXPECT_TRUE(m->items[m->items.size() - 2].style & MIS_SEPARATOR);
}

// Whatever the numbers: every control of every dialog lies wholly inside its dialog, and no
// two controls of one dialog share an id (a lookup by id finds one of them only).
TEST_F(TemplatesTest, EveryControlLiesInsideItsDialogWithAnIdOfItsOwn) {
    const ULONG dialogs[] = {Id::MainDialog,        Id::PostMessageDialog,     Id::InfoSheetDialog,
                             Id::AutoAnswerDialog,  Id::ReceivedMessageDialog, Id::NicknameDialog,
                             Id::ConversationDialog};
    for (const ULONG id : dialogs) {
        const DlgTemplate* t = WinQueryDlgTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        std::map<ULONG, int> ids;
        for (const DlgItem& item : t->items) {
            SCOPED_TRACE(std::to_string(id) + "/" + std::to_string(item.id));
            EXPECT_EQ(++ids[item.id], 1) << "a second control with this id";
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            EXPECT_GT(item.cx, 0);
            EXPECT_GT(item.cy, 0);
            EXPECT_LE(item.x + item.cx, t->frame.cx);
            EXPECT_LE(item.y + item.cy, t->frame.cy);
        }
    }
}

}  // namespace

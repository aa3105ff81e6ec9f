// Dialogs, focus and activation, the default dialog keys, frame set-up, message boxes and
// the code page operations.

#include <string>
#include <vector>

#include "tests/ui/fixture.h"

namespace testui {
namespace {

// What the test dialog procedures saw, in order.
struct Seen {
    ULONG msg;
    SHORT a, b;  // SHORT1 and SHORT2 of mp1
};
std::vector<Seen> g_seen;
HWND g_init_list = 0;
void* g_init_create = nullptr;

// Records and keeps every WM_COMMAND, WM_CONTROL, WM_CHAR and WM_ACTIVATE from default
// processing, so that a test sees exactly what reached the dialog.
MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            g_init_list = WinWindowFromID(hwnd, kList);
            g_init_create = PVOIDFROMMP(mp2);
            return FALSE;
        case WM_COMMAND:
        case WM_CONTROL:
        case WM_CHAR:
            g_seen.push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
            if (msg == WM_CHAR) g_seen.back().b = static_cast<SHORT>(CharVkey(mp2));
            return TRUE;
        case WM_ACTIVATE:
            g_seen.push_back({msg, SHORT1FROMMP(mp1), 0});
            break;
        case WM_MOVE:
            g_seen.push_back({msg, 0, 0});
            break;
        case WM_SIZE:  // the new size
            g_seen.push_back({msg, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)});
            break;
        default:
            break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class DialogTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        g_seen.clear();
    }
    std::vector<ULONG> Commands() {
        std::vector<ULONG> out;
        for (auto& s : g_seen)
            if (s.msg == WM_COMMAND) out.push_back(static_cast<ULONG>(s.a));
        return out;
    }
};

TEST_F(DialogTest, InitDialogRunsBeforeLoadReturnsWithControlsInPlace) {
    int data = 7;
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, kDialog, &data);
    ASSERT_NE(dlg, NULLHANDLE);
    EXPECT_EQ(g_init_list, WinWindowFromID(dlg, kList));
    EXPECT_NE(g_init_list, NULLHANDLE);
    EXPECT_EQ(g_init_create, &data);
    EXPECT_FALSE(WinIsWindowVisible(dlg));  // not visible in its template
    EXPECT_EQ(WinQueryDlgTemplateId(dlg), kDialog);
    EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, 4242, nullptr), NULLHANDLE);
}

// RecordingProc keeps WM_CHAR, so route keys through the default processing instead.
MRESULT KeysToDefaultProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR) return WinDefDlgProc(hwnd, msg, mp1, mp2);
    return RecordingProc(hwnd, msg, mp1, mp2);
}

TEST_F(DialogTest, DefaultDialogKeys) {
    Open(KeysToDefaultProc);
    WinSetFocus(HWND_DESKTOP, dlg_);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Ctl(kList));  // first tab stop
    struct Case {
        USHORT vk;
        ULONG focus_after;  // 0: unchanged
        std::vector<ULONG> commands;
    } cases[] = {
        {VK_TAB, kMle, {}},        {VK_TAB, kEntry, {}},   {VK_BACKTAB, kMle, {}},
        {VK_ESC, 0, {DID_CANCEL}}, {VK_NEWLINE, 0, {kOk}}, {VK_ENTER, 0, {kOk}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        HWND before = WinQueryFocus(HWND_DESKTOP);
        WinSendMsg(dlg_, WM_CHAR, CharMp1(KC_VIRTUALKEY), CharMp2(0, c.vk));
        WinSendMsg(dlg_, WM_CHAR, CharMp1(KC_VIRTUALKEY | KC_KEYUP), CharMp2(0, c.vk));
        g_seen.clear();  // the two WM_CHARs themselves
        Pump();
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), c.focus_after ? Ctl(c.focus_after) : before) << c.vk;
        EXPECT_EQ(Commands(), c.commands) << c.vk;
    }
}

TEST_F(DialogTest, ControlsPassOnOnlyTheKeysTheyDoNotUse) {
    Open(RecordingProc);
    Send(kMle, MLM_SETREADONLY, MPFROMSHORT(FALSE));
    struct Case {
        ULONG control;
        USHORT vk;
        bool reaches_dialog;
    } cases[] = {
        {kEntry, VK_NEWLINE, true}, {kEntry, VK_TAB, true},    {kEntry, VK_ESC, true},
        {kEntry, VK_LEFT, false},   {kMle, VK_NEWLINE, false}, {kMle, VK_TAB, true},
        {kList, VK_ESC, true},      {kList, VK_DOWN, false},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        Send(c.control, WM_CHAR, CharMp1(KC_VIRTUALKEY), CharMp2(0, c.vk));
        bool reached = false;
        for (auto& s : g_seen) reached |= s.msg == WM_CHAR && s.b == static_cast<SHORT>(c.vk);
        EXPECT_EQ(reached, c.reaches_dialog) << c.control << " key " << c.vk;
    }
    Send(kMle, MLM_SETREADONLY, MPFROMSHORT(TRUE));
    g_seen.clear();
    Send(kMle, WM_CHAR, CharMp1(KC_VIRTUALKEY), CharMp2(0, VK_NEWLINE));
    ASSERT_EQ(g_seen.size(), 1u);  // a read-only view hands Enter on
    EXPECT_EQ(g_seen[0].msg, WM_CHAR);
}

TEST_F(DialogTest, ListNotifiesSelectAndEnter) {
    Open(RecordingProc);
    Send(kList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("Ann [Available]"));
    Send(kList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("Bob [Away     ]"));
    g_seen.clear();
    Send(kList, WM_BUTTON1DBLCLK, MPFROMLONG(1));
    Send(kList, WM_CHAR, CharMp1(KC_VIRTUALKEY), CharMp2(0, VK_NEWLINE));
    std::vector<std::pair<SHORT, SHORT>> got;
    for (auto& s : g_seen)
        if (s.msg == WM_CONTROL) got.emplace_back(s.a, s.b);
    std::vector<std::pair<SHORT, SHORT>> want{
        {kList, LN_SELECT}, {kList, LN_ENTER}, {kList, LN_ENTER}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(SHORT1FROMMR(Send(kList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST))), 1);
    EXPECT_EQ(LN_ENTER, 5);
}

// A drop-down list tells the user's choice (a click on an item of its opened list, Enter on
// it closed) from a step with the arrows: the choice is LN_ENTER, also for the item that was
// selected already, so that its owner can move on.
TEST_F(DialogTest, ComboBoxChoiceNotifiesEnterAndAStepOnlySelect) {
    Open(RecordingProc);
    for (const char* item : {"#Main", "#tea"})
        Send(kCombo, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item));
    struct Case {
        const char* what;
        ULONG msg;
        LONG index;  // the item clicked; for WM_CHAR the virtual key
        std::vector<std::pair<SHORT, SHORT>> want;
    } cases[] = {
        {"a click on another item", WM_BUTTON1CLICK, 1, {{kCombo, LN_SELECT}, {kCombo, LN_ENTER}}},
        {"a click on the selected item", WM_BUTTON1CLICK, 1, {{kCombo, LN_ENTER}}},
        {"Up steps", WM_CHAR, VK_UP, {{kCombo, LN_SELECT}}},
        {"Enter chooses", WM_CHAR, VK_NEWLINE, {{kCombo, LN_ENTER}}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        if (c.msg == WM_CHAR)
            Key(kCombo, 0, static_cast<USHORT>(c.index));
        else
            Send(kCombo, c.msg, MPFROMLONG(c.index));
        std::vector<std::pair<SHORT, SHORT>> got;
        for (auto& s : g_seen)
            if (s.msg == WM_CONTROL) got.emplace_back(s.a, s.b);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

ULONG g_owner_enabled_inside = 99;
MRESULT ModalProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) WinPostMsg(hwnd, WM_USER + 1, 0, 0);
    if (msg == WM_USER + 1) {
        g_owner_enabled_inside = static_cast<ULONG>(WinIsWindowEnabled(WinQueryWindowOwner(hwnd)));
        WinDismissDlg(hwnd, 42);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(DialogTest, DlgBoxIsModalWithItsOwnerDisabled) {
    HWND owner = Open(RecordingProc);
    WinSetFocus(HWND_DESKTOP, owner);
    g_seen.clear();
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, owner, ModalProc, 0, kDialog, nullptr), 42u);
    EXPECT_EQ(g_owner_enabled_inside, static_cast<ULONG>(FALSE));
    EXPECT_TRUE(WinIsWindowEnabled(owner));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), owner);
    EXPECT_EQ(WinQueryTopWindows(), std::vector<HWND>{owner});  // the modal one is gone
    // The owner lost the activation to the dialog and got it back.
    std::vector<SHORT> activations;
    for (auto& s : g_seen)
        if (s.msg == WM_ACTIVATE) activations.push_back(s.a);
    EXPECT_EQ(activations, (std::vector<SHORT>{FALSE, TRUE}));
}

TEST_F(DialogTest, ActivationMovesBetweenFramesAndFocusComesBack) {
    HWND a = Open(RecordingProc);
    HWND b = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, kDialog, nullptr);
    WinShowWindow(b, TRUE);
    WinSetFocus(HWND_DESKTOP, Ctl(kEntry));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), a);
    g_seen.clear();
    EXPECT_TRUE(WinSetFocus(HWND_DESKTOP, WinWindowFromID(b, kMle)));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b);
    WinSetFocus(HWND_DESKTOP, a);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Ctl(kEntry));  // where it was
    WinSetActiveWindow(HWND_DESKTOP, NULLHANDLE);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), NULLHANDLE);
    std::vector<SHORT> activations;
    for (auto& s : g_seen)
        if (s.msg == WM_ACTIVATE) activations.push_back(s.a);
    EXPECT_EQ(activations, (std::vector<SHORT>{FALSE, TRUE, FALSE}));
    WinShowWindow(b, FALSE);
    EXPECT_FALSE(WinSetFocus(HWND_DESKTOP, b));  // hidden
    WinEnableWindow(a, FALSE);
    EXPECT_FALSE(WinSetFocus(HWND_DESKTOP, Ctl(kList)));  // disabled frame
}

TEST_F(DialogTest, CloseAndCommandsDismissByDefault) {
    HWND dlg = Open();
    WinPostMsg(dlg, WM_CLOSE, 0, 0);
    Pump();  // WM_CLOSE -> WM_COMMAND DID_CANCEL -> dismissed, hidden, destroyed
    EXPECT_FALSE(WinIsWindow(0, dlg));
}

const MenuItem kMenuItems[] = {{1, "~File", 0, MIS_SUBMENU}, {11, "Quit", 1}};
const MenuTemplate kMenu{9001, 866, kMenuItems};

TEST_F(DialogTest, FrameSetUp) {
    HWND dlg = Open();
    WinRegisterMenuTemplate(kMenu);
    HPOINTER icon = WinLoadPointer(HWND_DESKTOP, 0, 99);
    WinPostMsg(dlg, WM_SETICON, static_cast<MPARAM>(icon), 0);
    Pump();
    EXPECT_FALSE(WinCreateFrameControls(dlg, FCF_MENU, 0, 4242, nullptr));
    EXPECT_TRUE(WinCreateFrameControls(dlg, FCF_MENU, 0, 9001, nullptr));
    SWCNTRL entry;
    entry.hwnd = dlg;
    entry.uchVisibility = SWL_VISIBLE;
    entry.fbJump = SWL_JUMPABLE;
    std::snprintf(entry.szSwtitle, sizeof entry.szSwtitle, "%s", "Tessarine/2 v1.6");
    EXPECT_NE(WinAddSwitchEntry(&entry), 0u);
    WinSetWindowText(dlg, "Tessarine/2 v1.6");
    WinSnapshot s;
    ASSERT_TRUE(WinQuerySnapshot(dlg, s));
    EXPECT_EQ(s.icon_id, 99u);
    EXPECT_EQ(s.menu_id, 9001u);
    EXPECT_EQ(s.switch_title, "Tessarine/2 v1.6");
    EXPECT_EQ(s.text, "Tessarine/2 v1.6");
}

// Check marks on a frame's menu items: kept sorted in its snapshot, a change for the driver
// only when a mark comes or goes.
TEST_F(DialogTest, MenuItemsCheckedShowInTheFramesSnapshot) {
    HWND dlg = Open();
    WinTakeChanges();
    struct {
        ULONG id;
        BOOL checked;
        std::vector<ULONG> marks;
        bool change;
    } steps[] = {{7, TRUE, {7}, true},
                 {5, TRUE, {5, 7}, true},
                 {5, TRUE, {5, 7}, false},
                 {7, FALSE, {5}, true},
                 {9, FALSE, {5}, false}};
    for (const auto& step : steps) {
        EXPECT_TRUE(WinCheckMenuItem(dlg, step.id, step.checked));
        WinSnapshot s;
        ASSERT_TRUE(WinQuerySnapshot(dlg, s));
        EXPECT_EQ(s.checked_items, step.marks) << step.id;
        EXPECT_EQ(WinIsMenuItemChecked(dlg, step.id), step.checked) << step.id;
        bool changed = false;
        for (const WinChange& c : WinTakeChanges()) changed |= c.hwnd == dlg && c.what & CHG_FRAME;
        EXPECT_EQ(changed, step.change) << step.id;
    }
    EXPECT_FALSE(WinCheckMenuItem(WinWindowFromID(dlg, 1), 5, TRUE)) << "not a frame";
}

// The program's moves reach the driver as a change; the user's, reported by the driver, do
// not come back to it. Either way the window hears of what changed, and only of that.
TEST_F(DialogTest, APlaceSetOrReportedIsKeptAndToldToTheWindow) {
    HWND dlg = Open(RecordingProc);
    Pump();
    WinTakeChanges();
    const auto pos = [dlg] {
        SWP swp;
        EXPECT_TRUE(WinQueryWindowPos(dlg, &swp));
        return std::vector<LONG>{swp.x, swp.y, swp.cx, swp.cy};
    };
    const auto pos_changed = [dlg] {
        for (const WinChange& c : WinTakeChanges())
            if (c.hwnd == dlg && (c.what & CHG_POS)) return true;
        return false;
    };
    EXPECT_EQ(pos(), (std::vector<LONG>{0, 0, 200, 100})) << "the template's";

    struct Case {
        const char* what;
        bool reported;  // by the driver, else set by the program
        LONG x, y, cx, cy;
        ULONG fl;
        std::vector<LONG> now;
        std::vector<ULONG> told;
    };
    const Case cases[] = {
        {"a move", false, 10, 20, 0, 0, SWP_MOVE, {10, 20, 200, 100}, {WM_MOVE}},
        {"a new size", false, 0, 0, 300, 150, SWP_SIZE, {10, 20, 300, 150}, {WM_SIZE}},
        {"the same again", false, 10, 20, 300, 150, SWP_MOVE | SWP_SIZE, {10, 20, 300, 150}, {}},
        {"beyond the range",
         false,
         -70000,
         70000,
         -5,
         99999,
         SWP_MOVE | SWP_SIZE,
         {-32768, 32767, 0, 32767},
         {WM_MOVE, WM_SIZE}},
        {"the user's move and size",
         true,
         -4,
         7,
         250,
         120,
         0,
         {-4, 7, 250, 120},
         {WM_MOVE, WM_SIZE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_seen.clear();
        if (c.reported)
            WinReportWindowPos(dlg, c.x, c.y, c.cx, c.cy);
        else
            EXPECT_TRUE(WinSetWindowPos(dlg, NULLHANDLE, c.x, c.y, c.cx, c.cy, c.fl));
        EXPECT_EQ(pos(), c.now);
        std::vector<ULONG> told;
        for (const Seen& seen : g_seen) told.push_back(seen.msg);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(pos_changed(), !c.reported && !c.told.empty());
    }
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().a, 250) << "WM_SIZE carries the new size";
    EXPECT_EQ(g_seen.back().b, 120);
    EXPECT_FALSE(WinSetWindowPos(0x7fffffff, NULLHANDLE, 0, 0, 1, 1, SWP_SIZE));
}

class AnsweringDriver : public DisplayDriver {
  public:
    void Wait(int) override {}
    void OpenMessageBox(const MessageBoxInfo& info) override {
        seen = info;
        owner_enabled = WinIsWindowEnabled(info.owner);
        WinDismissMessageBox(info.box, MBID_CANCEL);
    }
    MessageBoxInfo seen;
    BOOL owner_enabled = TRUE;
};

TEST_F(DialogTest, MessageBoxReturnsTheAnswer) {
    HWND owner = Open();
    AnsweringDriver driver;
    WinSetDriver(&driver);
    EXPECT_EQ(
        WinMessageBox(HWND_DESKTOP, owner, "Can't open SOCKET.\n", nullptr, 108, MB_OK | MB_ERROR),
        MBID_CANCEL);
    WinSetDriver(nullptr);
    EXPECT_EQ(driver.seen.text, "Can't open SOCKET.\n");
    EXPECT_EQ(driver.seen.id, 108u);
    EXPECT_EQ(driver.seen.style, MB_OK | MB_ERROR);
    EXPECT_FALSE(driver.owner_enabled);
    EXPECT_TRUE(WinIsWindowEnabled(owner));
    EXPECT_FALSE(WinDismissMessageBox(driver.seen.box, MBID_OK));  // already closed
}

TEST(CodePageTest, TranslateCharAndSetCp) {
    struct Case {
        ULONG from;
        UCHAR in;
        ULONG to;
        UCHAR out;
    } cases[] = {
        {866, 0x80, 1251, 0xC0},                           // А
        {1251, 0xC0, 866, 0x80}, {866, 0xF1, 1251, 0xB8},  // ё
        {866, 'A', 1251, 'A'},   {866, 0x80, 866, 0x80},
        {850, 0x80, 1251, 0x80},  // not a pair the layer knows: unchanged
    };
    for (const Case& c : cases) EXPECT_EQ(WinCpTranslateChar(0, c.from, c.in, c.to), c.out);
    HMQ q = WinCreateMsgQueue(WinInitialize(0), 0);
    EXPECT_TRUE(WinSetCp(q, 866));
    EXPECT_EQ(WinQueryCp(q), 866u);
    EXPECT_FALSE(WinSetCp(q, 437));
    EXPECT_FALSE(WinSetCp(q + 1000, 866));
    WinDestroyMsgQueue(q);
}

}  // namespace
}  // namespace testui

// The headless driver: actions become the messages a person's input gives, observation
// shows the layer's state, and the script form drives both, from a second thread too.

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "frontends/headless/headless.h"
#include "tests/ui/fixture.h"

namespace testui {
namespace {

// ProgramProc builds the main dialog's menu from this id, so the template has to be registered
// before that dialog is loaded. Both fixtures do so in SetUp.
constexpr ULONG kMenuId = 9101;
const MenuItem kMenuItems[] = {{1, "~File", 0, MIS_SUBMENU}, {11, "Open", 1}, {12, "Quit", 1}};
const MenuTemplate kMenu{kMenuId, 866, kMenuItems};

// The program side of the tests: records what reached the dialog; the Cancel button opens
// a modal copy of the dialog and a WM_USER a message box.
std::vector<std::string> g_events;
// In LoopThreadTest the program's thread adds events while the test thread takes them.
std::mutex g_events_mu;

void Note(std::string s) {
    std::lock_guard lk(g_events_mu);
    g_events.push_back(std::move(s));
}

// Cases that return are fully handled here. Those that break, WM_ACTIVATE among them, still get
// the default dialog handling after the event is noted.
MRESULT ProgramProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            WinCreateFrameControls(hwnd, FCF_MENU, 0, kMenuId, nullptr);
            return FALSE;
        case WM_COMMAND:
            Note("command " + std::to_string(SHORT1FROMMP(mp1)) + " from " +
                 std::to_string(SHORT1FROMMP(mp2)));
            // The owner test lets only a dialog owned by the desktop open the copy. WinDlgBox runs
            // while Note's argument is being built, so the mutex is still free for events noted
            // while the copy is open, and "modal returned" comes after them.
            if (SHORT1FROMMP(mp1) == kCancel && WinQueryWindowOwner(hwnd) == HWND_DESKTOP)
                Note("modal returned " +
                     std::to_string(WinDlgBox(HWND_DESKTOP, hwnd, nullptr, 0, kDialog, nullptr)));
            return 0;
        case WM_CONTROL:
            Note("control " + std::to_string(SHORT1FROMMP(mp1)) + " " +
                 std::to_string(SHORT2FROMMP(mp1)));
            return 0;
        // Returning without the default procedure means a key that gets this far is recorded and
        // does nothing more: Enter gives two char events and no command from the default button.
        case WM_CHAR:
            Note(std::string("char") + (CharFlags(mp1) & KC_KEYUP ? " up" : "") + " vk " +
                 std::to_string(CharVkey(mp2)));
            return 0;
        case WM_ACTIVATE:
            Note("activate " + std::to_string(SHORT1FROMMP(mp1)));
            break;
        // The default procedure is not called, so the dialog stays open and
        // ActionsBecomeTheirMessages can go on to deactivate and activate it.
        case WM_CLOSE:
            Note("close");
            return 0;
        // As with the modal dialog, the box is answered before the event is noted, so the event
        // carries the button's id: 6 for Yes, 7 for No.
        case WM_USER:
            Note("box returned " +
                 std::to_string(WinMessageBox(HWND_DESKTOP, hwnd, "Sure?", "Q", 5, MB_YESNO)));
            return 0;
        default:
            break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Swaps the log for an empty one under the lock, so each call returns what was noted since the
// last one. Fixtures also call it just to discard old events, as the log is shared by the tests.
std::vector<std::string> TakeEvents() {
    std::lock_guard lk(g_events_mu);
    return std::exchange(g_events, {});
}

class HeadlessTest : public UiTest {
  protected:
    // The base class goes first, because it creates the message queue of this thread, which here
    // plays both the program and the user.
    void SetUp() override {
        UiTest::SetUp();
        WinRegisterMenuTemplate(kMenu);
        driver_.Install();
        TakeEvents();
    }
    // The driver is detached while driver_ still exists and before the base class destroys the
    // queue.
    void TearDown() override {
        WinSetDriver(nullptr);
        UiTest::TearDown();
    }
    // Whatever opening and focusing the dialog noted is dropped, so a test's first TakeEvents
    // shows its own actions.
    HWND OpenProgram() {
        HWND h = Open(ProgramProc);
        WinSetFocus(HWND_DESKTOP, h);
        TakeEvents();
        return h;
    }
    HeadlessDriver driver_;
};

TEST_F(HeadlessTest, TypingIsKeystrokesBoundByTheLimit) {
    OpenProgram();
    ASSERT_TRUE(driver_.Type(kEntry, "hello world"));
    EXPECT_EQ(Text(kEntry), "hello wo");  // limit 8
    EXPECT_TRUE(Send(kEntry, EM_QUERYCHANGED));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Ctl(kEntry));
    // The key names no control: it goes to the entry that Type left focused, which passes Enter on
    // to the dialog. The typed letters stayed in the entry, so they left no events.
    ASSERT_TRUE(driver_.Key(VK_NEWLINE));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"char vk 4", "char up vk 4"}));
}

TEST_F(HeadlessTest, ActionsBecomeTheirMessages) {
    OpenProgram();
    Send(kList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("Ann [Available]"));
    // The cases run in order on one dialog: item 0 is already selected when it is double-clicked,
    // and the window is inactive when Activate is called. A control event shows the control's id,
    // then its notification code, so "10 5" is code 5 from the list.
    struct Case {
        std::function<ActionResult()> act;
        std::vector<std::string> events;
    } cases[] = {
        {[&] { return driver_.Click(kOk); }, {"command 1 from 1"}},
        {[&] { return driver_.Menu(12); }, {"command 12 from 2"}},
        {[&] { return driver_.Select(kList, 0); }, {"control 10 1"}},
        {[&] { return driver_.DoubleClick(kList, 0); }, {"control 10 5"}},
        {[&] { return driver_.Close(); }, {"close"}},
        {[&] { return driver_.Deactivate(); }, {"activate 0"}},
        {[&] { return driver_.Activate(); }, {"activate 1"}},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.act());
        EXPECT_EQ(TakeEvents(), c.events);
    }
}

TEST_F(HeadlessTest, ActionsThatCannotBeDoneFailAndChangeNothing) {
    OpenProgram();
    // Sets up the "is not visible" case. The list is left empty, which makes item 3 missing.
    WinShowWindow(Ctl(kMle), FALSE);
    struct Case {
        std::function<ActionResult()> act;
        const char* error;
    } cases[] = {
        {[&] { return driver_.Click(77); }, "has no control 77"},
        {[&] { return driver_.Click(kList); }, "is not a button"},
        {[&] { return driver_.Type(kMle, "x"); }, "is not visible"},
        {[&] { return driver_.Menu(1); }, "is a submenu"},
        {[&] { return driver_.Menu(99); }, "has no item 99"},
        {[&] { return driver_.Select(kList, 3); }, "has no item 3"},
        {[&] { return driver_.Dismiss(); }, "no message box"},
        {[&] { return driver_.Run("frobnicate 1"); }, "unknown command"},
    };
    for (auto& c : cases) {
        ActionResult r = c.act();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    // Checked once after the loop: a refused action that still sent its command or notification
    // would have left an event here.
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(HeadlessTest, ObservationAsTextAndJson) {
    HWND dlg = OpenProgram();
    // Controls hold code page 866 bytes, while the dump and the JSON are expected in UTF-8.
    Send(kList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("\x8F\xA5\xE2\xEF"));  // Петя
    driver_.Type(kEntry, "hi");
    std::string dump = driver_.Dump();
    EXPECT_NE(dump.find("\"Test\" visible active"), std::string::npos) << dump;
    EXPECT_NE(dump.find("menu 9101"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  13 entry \"hi\" visible focus limit 8 changed"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("      0 \"Петя\""), std::string::npos) << dump;
    auto j = nlohmann::json::parse(driver_.Json());
    EXPECT_EQ(j["active"], dlg);
    EXPECT_EQ(j["focus"], Ctl(kEntry));
    // Controls come in template order, so index 0 is the list and 3 the entry. The size check also
    // shows that the menu is not counted among them.
    auto& controls = j["windows"][0]["controls"];
    ASSERT_EQ(controls.size(), kItems.size());
    EXPECT_EQ(controls[0]["items"][0], "Петя");
    EXPECT_EQ(controls[3]["text"], "hi");
    EXPECT_EQ(controls[3]["changed"], true);
    EXPECT_EQ(driver_.Show(kEntry), "  13 entry \"hi\" visible focus limit 8 changed\n");
}

TEST_F(HeadlessTest, ScriptLinesRunWhenTheLoopIsIdle) {
    OpenProgram();
    std::ostringstream out;
    // Nothing runs until the loop below finds its queue empty. The failing line "bogus" is
    // reported and the script goes on, or "quit" would not be reached and the loop would not end.
    driver_.AddScript("# comment\ntype 13 ab\nkey enter\nshow 13\necho done\nbogus\nquit\n", &out);
    QMSG m;
    while (WinGetMsg(hab_, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab_, &m);
    EXPECT_EQ(out.str(),
              "  13 entry \"ab\" visible focus limit 8 changed\ndone\n"
              "error: bogus: unknown command 'bogus'\n");
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"char vk 4", "char up vk 4"}));
}

TEST_F(HeadlessTest, ScriptFromADescriptor) {
    OpenProgram();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::ostringstream out;
    // This script has no quit line, so the callback at the end of input is what ends the loop.
    driver_.SetScriptInput(fds[0], &out, [] { WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0); });
    std::string script = "select 10 0\ntype 13 Привет\nshow 13\n";
    Send(kList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("a"));
    ASSERT_EQ(write(fds[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    // Closing the write end gives the reader its end of file. The read end stays open until the
    // loop is done, since the driver reads from it there.
    close(fds[1]);
    QMSG m;
    while (WinGetMsg(hab_, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab_, &m);
    close(fds[0]);
    EXPECT_EQ(out.str(), "  13 entry \"Привет\" visible focus limit 8 changed\n");
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"control 10 1"}));
}

TEST_F(HeadlessTest, MessageBoxesAutoDismissedAreRecorded) {
    HWND dlg = OpenProgram();
    // Without it the box would hold up Pump, with no other thread to answer it.
    driver_.SetAutoDismiss(true, MBID_NO);
    WinPostMsg(dlg, WM_USER, 0, 0);
    Pump();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"box returned 7"}));
    auto boxes = driver_.BoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Sure?");
    EXPECT_EQ(boxes[0].title, "Q");
}

// The program's loop on its own thread, the user acting from the test thread: an action
// returns once the program is idle again, also inside a modal dialog or a message box.
class LoopThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TakeEvents();
        WinRegisterDlgTemplate(kTestDialog);
        WinRegisterMenuTemplate(kMenu);
        // The queue, the driver and the dialog are set up on the thread that runs the loop, so
        // this fixture does not use UiTest, which would create the queue on the test thread.
        ui_ = std::thread([this] {
            HAB hab = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(hab, 0);
            driver_.Install();
            main_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, ProgramProc, 0, kDialog, nullptr);
            WinShowWindow(main_, TRUE);
            WinSetFocus(HWND_DESKTOP, main_);
            // Set after main_, so a test thread that sees it true also reads a valid window
            // handle.
            ready_ = true;
            QMSG m;
            while (WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &m);
            WinSetDriver(nullptr);
            WinDestroyMsgQueue(q);
        });
        while (!ready_) std::this_thread::yield();
        ASSERT_TRUE(driver_.Run("echo sync"));  // the loop is running and idle
        TakeEvents();
    }
    void TearDown() override {
        WinPostMsg(main_, WM_QUIT, 0, 0);  // not an action: nothing is idle after the loop ends
        // The thread uses driver_ until its loop ends, so it must finish before the fixture is
        // destroyed.
        ui_.join();
        WinTakeChanges();
    }
    HeadlessDriver driver_;
    std::thread ui_;
    std::atomic<bool> ready_{false};
    std::atomic<HWND> main_{0};
};

TEST_F(LoopThreadTest, ModalDialogTakesTheInputUntilItCloses) {
    ASSERT_TRUE(driver_.Click(kCancel));  // opens the modal dialog; returns while it is open
    HWND modal = driver_.TargetWindow();
    EXPECT_NE(modal, main_.load());
    EXPECT_NE(driver_.Dump().find(" modal"), std::string::npos);
    ASSERT_TRUE(driver_.Type(kEntry, "in modal"));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(modal, kEntry));
    // Aims at the disabled main dialog by name to see the refusal. NULLHANDLE later returns to the
    // default target, the modal dialog.
    ASSERT_TRUE(driver_.Target(main_));
    ActionResult r = driver_.Click(kOk);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("takes no input"), std::string::npos) << r.error;
    driver_.Target(NULLHANDLE);
    ASSERT_TRUE(driver_.Key(VK_ESC));  // Esc cancels the modal dialog
    // The main dialog loses activation when the copy opens and regains it when the copy closes.
    // Keys typed in the copy leave no events, as it was opened without ProgramProc.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"command 2 from 1", "activate 0",
                                                      "activate 1", "modal returned 2"}));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), main_.load());
}

TEST_F(LoopThreadTest, MessageBoxWaitsForDismiss) {
    // Posted, not sent: a send would wait for ProgramProc, which returns only once the box is
    // answered. The echo after it then returns when the program is idle inside the box.
    WinPostMsg(main_, WM_USER, 0, 0);
    ASSERT_TRUE(driver_.Run("echo sync"));
    EXPECT_EQ(WinQueryMessageBoxes().size(), 1u);
    EXPECT_FALSE(WinIsWindowEnabled(main_));
    ASSERT_TRUE(driver_.Run("dismiss yes"));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"box returned 6"}));
    EXPECT_TRUE(WinIsWindowEnabled(main_));
}

}  // namespace
}  // namespace testui

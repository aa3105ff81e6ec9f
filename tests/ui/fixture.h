#pragma once

// A small test dialog with one control of each class, and a fixture that gives the test
// thread its message queue and opens that dialog.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ui/winsys/driver.h"
#include "ui/winsys/winsys.h"

namespace testui {

constexpr ULONG kDialog = 9000;
enum : ULONG { kList = 10, kCombo = 11, kMle = 12, kEntry = 13, kOk = 1, kCancel = 2, kLabel = 14 };

// Entries name only the fields they need; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline constexpr std::array kItems{
    DlgItem{kList, WinClass::ListBox, "", "", 0, 0, 50, 50, WS_VISIBLE | WS_TABSTOP},
    DlgItem{kCombo, WinClass::ComboBox, "", "", 0, 0, 50, 50, WS_VISIBLE | CBS_DROPDOWNLIST},
    DlgItem{kMle, WinClass::Mle, "", "", 0, 0, 50, 50, WS_VISIBLE | WS_TABSTOP | MLS_IGNORETAB},
    DlgItem{kEntry, WinClass::Entry, "", "", 0, 0, 50, 8, WS_VISIBLE | WS_TABSTOP, "", -1, 8},
    DlgItem{kOk, WinClass::Button, "", "OK", 0, 0, 20, 10, WS_VISIBLE | WS_TABSTOP | BS_DEFAULT},
    DlgItem{kCancel, WinClass::Button, "", "Cancel", 0, 0, 20, 10, WS_VISIBLE | WS_TABSTOP},
    DlgItem{kLabel, WinClass::Static, "", "label", 0, 0, 20, 10, WS_VISIBLE | SS_TEXT},
};

inline const DlgTemplate kTestDialog{
    kDialog, 866, DlgItem{kDialog, WinClass::Frame, "", "Test", 0, 0, 200, 100, FCF_TITLEBAR}, 0,
    kItems};
#pragma GCC diagnostic pop

// Serves the calling thread's queue until no posted message is left.
inline void Pump() {
    QMSG m;
    while (WinPeekMsg(0, &m, NULLHANDLE, 0, 0, TRUE)) WinDispatchMsg(0, &m);
}

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterDlgTemplate(kTestDialog);
    }
    void TearDown() override {
        WinDestroyMsgQueue(hmq_);
        WinTakeChanges();
    }
    HWND Open(PFNWP proc = nullptr) {
        dlg_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, proc, 0, kDialog, nullptr);
        WinShowWindow(dlg_, TRUE);
        return dlg_;
    }
    HWND Ctl(ULONG id) const { return WinWindowFromID(dlg_, id); }
    MRESULT Send(ULONG id, ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
        return WinSendMsg(Ctl(id), msg, mp1, mp2);
    }
    std::string Text(ULONG id) {
        char buf[4096];
        WinQueryWindowText(Ctl(id), sizeof buf, buf);
        return buf;
    }
    // Types a character or a virtual key as a person would: key down, then key up.
    void Key(ULONG id, UCHAR ch, USHORT vk = 0) {
        USHORT flags = vk ? KC_VIRTUALKEY : KC_CHAR;
        Send(id, WM_CHAR, CharMp1(flags), CharMp2(ch, vk));
        Send(id, WM_CHAR, CharMp1(flags | KC_KEYUP), CharMp2(ch, vk));
    }
    void TypeText(ULONG id, std::string_view s) {
        for (char c : s) Key(id, static_cast<UCHAR>(c));
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND dlg_ = 0;
};

}  // namespace testui

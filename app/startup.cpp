#include "app/startup.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "app/settings.h"
#include "app/state.h"
#include "chat/conversations.h"
#include "chat/dispatch.h"
#include "chat/topic.h"
#include "protocol/transport.h"
#include "ui/ids.h"
#include "ui/mainwindow.h"
#include "ui/templates.h"
#include "ui/winsys/winsys.h"

namespace {

// The port this protocol's peers use when nothing else is set.
constexpr int32_t kDefaultPort = 8167;
constexpr const char* kDefaultBroadcast = "255.255.255.255";

HAB MainAnchor = NULLHANDLE;
HMQ MainQueue = NULLHANDLE;
std::thread ReceiveThreadHandle;
std::unique_ptr<WinSignal> ReceiveEnded;
bool FailThreadCreation = false;

}  // namespace

void ReadSettings() {
    ReadProfileData("NICKNAME", OwnNick, sizeof OwnNick - 1);
    ReadProfileData("GENDER", &OwnGender, 1);
    ReadProfileData("USRMODE", &OwnMode, 1);
    const char* statusKey = OwnMode == '1'   ? "DNDMSG"
                            : OwnMode == '2' ? "AWAYMSG"
                            : OwnMode == '3' ? "OFFLMSG"
                                             : nullptr;
    if (statusKey) ReadProfileData(statusKey, OwnStatusText, sizeof OwnStatusText - 1);

    char port[52] = {};
    ReadProfileData("PORT", port, sizeof port - 1);
    ChatPort = port[0] == '\0' ? kDefaultPort : PortFromText(port);

    FloodProtection = ReadProfileInt("FPROT", 0);
    ShowTimestamps = ReadProfileInt("TDISP", 0);
    SendInfo = ReadProfileInt("ISHOW", 1);
    Invisible = ReadProfileInt("USHOW", 1);
    Logging = ReadProfileInt("LOG", 0);

    char broadcast[32] = {};
    ReadProfileData("BCAST", broadcast, sizeof broadcast - 1);
    if (broadcast[0] == '\0' || !SetBroadcastAddress(broadcast)) {
        if (broadcast[0] != '\0')
            std::fprintf(stderr,
                         "tessarine: BCAST in %s is not an IPv4 address (\"%s\"); "
                         "sending to %s instead\n",
                         kProfileFileName, broadcast, kDefaultBroadcast);
        SetBroadcastAddress(kDefaultBroadcast);
    }
}

namespace {

void ReceiveThreadMain() {
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    ReceiveThread();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    ReceiveEnded->Set();
}

bool StartReceiveThread() {
    if (FailThreadCreation) {
        FailThreadCreation = false;
        return false;
    }
    ReceiveStopFlag = 0;
    ReceiveEnded = std::make_unique<WinSignal>();
    try {
        ReceiveThreadHandle = std::thread(ReceiveThreadMain);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Ends the ReceiveThread and waits for it, serving the messages it sends meanwhile.
void StopReceiveThread() {
    if (!ReceiveThreadHandle.joinable()) return;
    ReceiveStopFlag = 1;
    WakeReceiveThread();
    WinWaitServing(*ReceiveEnded);
    ReceiveThreadHandle.join();
}

void ReleaseWindowSystem() {
    WinDestroyMsgQueue(MainQueue);
    WinTerminate(MainAnchor);
}

}  // namespace

void FailNextThreadCreation() {
    FailThreadCreation = true;
}

int StartUp() {
    MainAnchor = WinInitialize(0);
    MainQueue = WinCreateMsgQueue(MainAnchor, 0);
    RegisterTemplates();

    InitializeState();
    InitializeConversations();
    InitializeTopic();
    ReadSettings();

    if (OpenChatSocket(ChatPort) != 1) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Can't open SOCKET.\n", nullptr,
                      Id::StartupMessageBox, MB_OK | MB_ERROR);
        CloseChatSocket();
        ReleaseWindowSystem();
        return 1;
    }

    MainWindow = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainDlgProc, 0, Id::MainDialog, nullptr);
    Transcript = WinWindowFromID(MainWindow, Id::Transcript);
    TopicView = WinWindowFromID(MainWindow, Id::TopicView);
    UserList = WinWindowFromID(MainWindow, Id::UserList);

    SetDispatchFunction(DispatchPacket);
    if (!StartReceiveThread()) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Can't create thread!", nullptr,
                      Id::StartupMessageBox, MB_OK | MB_ERROR);
        WinDismissDlg(MainWindow, 1);
        WinDestroyWindow(MainWindow);
        CloseChatSocket();
        ReleaseWindowSystem();
        return 1;
    }
    return 0;
}

void RunMessageLoop() {
    QMSG msg;
    while (WinGetMsg(MainAnchor, &msg, NULLHANDLE, 0, 0)) WinDispatchMsg(MainAnchor, &msg);
}

int CleanUp() {
    // A WM_QUIT from elsewhere ends the loop without the StopSequence: the thread must
    // still end before the process does.
    StopReceiveThread();
    WinDismissDlg(MainWindow, 1);
    WinDestroyWindow(MainWindow);
    CloseChatSocket();
    ReleaseWindowSystem();
    MainWindow = Transcript = TopicView = UserList = NULLHANDLE;
    return 0;
}

int RunProgram() {
    if (const int failed = StartUp(); failed != 0) return failed;
    RunMessageLoop();
    return CleanUp();
}

void StopSequence() {
    LeaveChannel("Main");
    StopReceiveThread();
    WinPostMsg(MainWindow, WM_QUIT, MPVOID, MPVOID);
}

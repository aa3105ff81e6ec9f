#include "app/startup.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/bridge_link.h"
#include "app/program_settings.h"
#include "app/settings.h"
#include "app/settings_file.h"
#include "bridge/settings.h"
#include "chat/conversations.h"
#include "chat/input_help.h"
#include "chat/own.h"
#include "chat/profile.h"
#include "chat/settings.h"
#include "chat/state.h"
#include "protocol/codec.h"
#include "protocol/codepage.h"
#include "protocol/destinations.h"
#include "protocol/transport.h"
#include "ui/ids.h"
#include "ui/mainwindow.h"
#include "ui/templates.h"
#include "ui/transcript.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

constexpr const char* kDefaultBroadcast = "255.255.255.255";

// What the user must know about the settings before anything else: shown on standard
// error at once and in the transcript as soon as there is one (UTF-8).
std::vector<std::string> SettingsNotices;

void Notice(std::string text) {
    std::fprintf(stderr, "tessarine: %s\n", text.c_str());
    SettingsNotices.push_back(std::move(text));
}

// Entries of a setting as the file shows them, quoted and separated by ", ".
std::string Quoted(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& e : entries) {
        if (!text.empty()) text += ", ";
        text += "\"" + EscapeSettingValue(e) + "\"";
    }
    return text;
}

// BCAST: the destinations it names, what it names that cannot be used, and the default
// 255.255.255.255 when that is everything.
void ReadBroadcastSetting() {
    const DestinationSetting setting = ReadSetting(setting::Broadcast);
    if (!SetBroadcastDestinations(setting)) {
        SetBroadcastAddress(kDefaultBroadcast);
        if (!setting.ignored.empty())
            Notice(std::string("BCAST in ") + kProfileFileName +
                   " is not an IPv4 address, a list of them or \"auto\" (\"" +
                   EscapeSettingValue(SettingText(StoredText(setting::Broadcast))) +
                   "\"); sending to " + kDefaultBroadcast + " instead");
        return;
    }
    std::string left_out;
    if (!setting.ignored.empty())
        left_out = Quoted(setting.ignored) + (setting.ignored.size() == 1
                                                  ? " is not an IPv4 address and is ignored"
                                                  : " are not IPv4 addresses and are ignored");
    if (setting.over_limit > 0)
        left_out += (left_out.empty() ? "" : "; ") + std::to_string(setting.over_limit) +
                    " address(es) past the first " + std::to_string(kMaxDestinations) +
                    " are ignored";
    if (!left_out.empty())
        Notice(std::string("BCAST in ") + kProfileFileName + ": " + left_out + "; sending to " +
               BroadcastDestinationsText());
}

// A close request (a signal) may come before the main window exists, or while it goes.
std::mutex CloseLock;
HWND CloseTarget = NULLHANDLE;
bool ClosePending = false;

HAB MainAnchor = NULLHANDLE;
HMQ MainQueue = NULLHANDLE;
std::thread ReceiveThreadHandle;
std::unique_ptr<WinSignal> ReceiveEnded;
bool FailThreadCreation = false;

}  // namespace

namespace {

std::string NicknameThisRun;  // checked, code page 866
int PortThisRun = 0;
bool LoginNameWhenMissing = false;

// The user's login name, as the system knows it.
// The bridge's settings as this run uses them.
bool IrcGivenThisRun = false;
std::string IrcAddressThisRun;
IrcSettings BridgeSettings;

// A wrong stored address leaves the bridge off and says so; the stored one's password keeps
// TS2.INI its owner's.
void ReadIrcSetting() {
    const std::string stored_text = Cp866ToUtf8(ReadSetting(setting::Irc));
    const std::string puppets_text = Cp866ToUtf8(ReadSetting(setting::IrcPuppets));
    IrcSources sources;
    sources.option = IrcGivenThisRun ? IrcAddressThisRun.c_str() : nullptr;
    sources.stored = stored_text.c_str();
    sources.puppets = puppets_text.c_str();
    sources.password = std::getenv(kIrcPasswordVariable);
    std::vector<std::string> notes;
    std::string error;
    if (!ResolveIrcSettings(sources, BridgeSettings, notes, error))
        notes.push_back(error + "; the IRC bridge stays off");
    for (std::string& note : notes) Notice(std::move(note));
    if (!BridgeSettings.stored_password) return;
    bool changed = false;
    if (!KeepOwnerOnly(kProfileFileName, changed, error))
        Notice(std::string(kProfileFileName) +
               " holds an IRC password but cannot be made "
               "readable by its owner only (" +
               error +
               "); remove the password from it and "
               "use " +
               kIrcPasswordVariable + " instead");
    else if (changed)
        Notice(std::string(kProfileFileName) +
               " holds an IRC password: it is now readable by its owner only");
}

std::string LoginName() {
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_name && user->pw_name[0])
        return user->pw_name;
    if (const char* name = std::getenv("USER"); name && name[0]) return name;
    return "user";
}

// A nickname given for this run wins over the stored one; with none stored, headless takes
// the login name.
void ChooseRunNickname() {
    std::string text;
    if (!NicknameThisRun.empty()) {
        text = NicknameThisRun;
    } else if (OwnNick[0] == '\0' && LoginNameWhenMissing) {
        const std::string nick = LoginName();
        std::fprintf(stderr,
                     "tessarine: no nickname is stored in %s; using your login name \"%s\" "
                     "(--nick NAME chooses another)\n",
                     kProfileFileName, nick.c_str());
        Utf8ToCp866(nick, text);
    } else {
        return;
    }
    std::memset(OwnNick, 0, sizeof OwnNick);
    CopyBounded(OwnNick, text.c_str(), sizeof OwnNick);
}

}  // namespace

bool UseNicknameForThisRun(const std::string& nick, std::string& problem) {
    NicknameThisRun.clear();
    if (nick.empty()) return true;
    std::string text;
    Utf8ToCp866(nick, text);
    // As a nickname typed in the window is checked.
    const CheckedNickname checked = CheckNickname(text.c_str());
    if (checked.problem != NicknameProblem::None) {
        problem = NicknameProblemText(checked.problem);
        return false;
    }
    if (checked.cut)
        std::fprintf(stderr,
                     "tessarine: --nick: the nickname is cut to its first %d characters, as many "
                     "as the network carries: %s\n",
                     kNickBytes - 1, Cp866ToUtf8(checked.nick).c_str());
    NicknameThisRun = checked.nick;
    return true;
}

void UsePortForThisRun(int port) {
    PortThisRun = port;
}

void UseIrcAddressForThisRun(bool given, const std::string& url) {
    IrcGivenThisRun = given;
    IrcAddressThisRun = url;
}

void TakeLoginNameWhenNoNickname(bool take) {
    LoginNameWhenMissing = take;
}

namespace {

// TS2.INI with the folder it is in, so that the user finds it whatever folder they are in.
std::string ProfilePath() {
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder)) return kProfileFileName;
    return std::string(folder) + (folder[1] ? "/" : "") + kProfileFileName;
}

}  // namespace

bool ReadSettings() {
    if (const char* kind = ProfileNotAFile()) {
        std::fprintf(stderr,
                     "tessarine: %s is %s, not a file that settings can be kept in; move it "
                     "away (or put the settings file in its place) and start again\n",
                     ProfilePath().c_str(), kind);
        return false;
    }
    // What the chat stores from now on goes to the settings file.
    SetProfileStore({ReadProfileValue, WriteProfileString});
    RemoveStaleTemporaries();
    SettingsNotices.clear();
    if (const std::string problem = ProfileReadProblem(); !problem.empty())
        Notice(std::string("Cannot read ") + kProfileFileName + ": " + problem +
               ". Running with the default settings, and changes are not saved; " +
               "check the file's permissions, or move it away.");

    ReadChatSettings();
    ChooseRunNickname();
    if (PortThisRun != 0) ChatPort = PortThisRun;
    // A port the socket cannot use would leave the program deaf and mute without a word.
    if (ChatPort < 1 || ChatPort > 65535) {
        std::fprintf(stderr,
                     "tessarine: PORT in %s is not a port number from 1 to 65535 (\"%s\"); "
                     "using %d instead (\"/port N\" stores another)\n",
                     kProfileFileName,
                     EscapeSettingValue(SettingText(StoredText(setting::Port))).c_str(),
                     kDefaultPort);
        ChatPort = kDefaultPort;
    }

    ReadScrollback();
    SetReceiveQueueRequest(ReadSetting(setting::ReceiveQueue));

    ReadBroadcastSetting();
    ReadIrcSetting();
    return true;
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

void ForgetCloseTarget() {
    std::lock_guard<std::mutex> lock(CloseLock);
    CloseTarget = NULLHANDLE;
}

void ReleaseWindowSystem() {
    WinDestroyMsgQueue(MainQueue);
    WinTerminate(MainAnchor);
}

}  // namespace

void RequestClose() {
    std::lock_guard<std::mutex> lock(CloseLock);
    if (CloseTarget != NULLHANDLE)
        WinPostMsg(CloseTarget, WM_CLOSE, MPVOID, MPVOID);
    else
        ClosePending = true;
}

void FailNextThreadCreation() {
    FailThreadCreation = true;
}

int StartUp() {
    MainAnchor = WinInitialize(0);
    MainQueue = WinCreateMsgQueue(MainAnchor, 0);
    RegisterTemplates();

    InitializeChat();
    if (!ReadSettings()) {
        ReleaseWindowSystem();
        return 2;
    }

    if (OpenChatSocket(ChatPort) != 1) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Can't open SOCKET.\n", nullptr,
                      Id::StartupMessageBox, MB_OK | MB_ERROR);
        CloseChatSocket();
        ReleaseWindowSystem();
        return 1;
    }

    SetCloseHandler(StopSequence);
    OpenMainWindow();
    for (const std::string& notice : SettingsNotices) {
        std::string line;
        Utf8ToCp866(notice, line);  // the system's reason may be translated
        AppendTranscript(line.c_str());
    }
    {
        // Queued behind the window's own set-up, so it arrives, greets and leaves in order.
        std::lock_guard<std::mutex> lock(CloseLock);
        CloseTarget = MainWindow;
        if (ClosePending) WinPostMsg(MainWindow, WM_CLOSE, MPVOID, MPVOID);
        ClosePending = false;
    }

    SetDispatchFunction(DispatchToMainWindow);
    if (!StartReceiveThread()) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Can't create thread!", nullptr,
                      Id::StartupMessageBox, MB_OK | MB_ERROR);
        ForgetCloseTarget();
        CloseMainWindow();
        CloseChatSocket();
        ReleaseWindowSystem();
        return 1;
    }
    StartBridge(BridgeSettings);
    return 0;
}

void RunMessageLoop() {
    QMSG msg;
    while (WinGetMsg(MainAnchor, &msg, NULLHANDLE, 0, 0)) WinDispatchMsg(MainAnchor, &msg);
}

int CleanUp() {
    // A WM_QUIT from elsewhere ends the loop without the StopSequence: the thread must
    // still end before the process does.
    StopBridge();
    StopReceiveThread();
    ForgetCloseTarget();
    CloseMainWindow();
    CloseChatSocket();
    ReleaseWindowSystem();
    return 0;
}

int RunProgram() {
    if (const int failed = StartUp(); failed != 0) return failed;
    RunMessageLoop();
    return CleanUp();
}

void StopSequence() {
    LeaveChannel("Main");
    StopBridge();
    StopReceiveThread();
    WinPostMsg(MainWindow, WM_QUIT, MPVOID, MPVOID);
}

#include "ui/chat_view.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "chat/conversations.h"
#include "chat/info.h"
#include "chat/messages.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "chat/topic.h"
#include "chat/view.h"
#include "protocol/collate.h"
#include "ui/conversation_window.h"
#include "ui/dialogs.h"
#include "ui/event_text.h"
#include "ui/ids.h"
#include "ui/kept_lines.h"
#include "ui/mainwindow.h"
#include "ui/nick_colour.h"
#include "ui/settings.h"
#include "ui/status_line.h"
#include "ui/transcript.h"
#include "ui/windows.h"
#include "ui/winsys/winsys.h"

namespace {

bool AsLines = false;
EventTap Tap = nullptr;
EventTap SecondTap = nullptr;

LONG Send(HWND control, ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
    return LONGFROMMR(WinSendMsg(control, msg, mp1, mp2));
}

HWND Selector() {
    return WinWindowFromID(MainWindow, Id::ChannelSelector);
}

// An open conversation as the main window knows it: its lines that wait unread (when it has
// a window of its own), whether a private line or a mention is among them, and its latest
// lines, as many as its window keeps, while its window is not open (an open window's
// transcript holds them, and gives them back when it closes before the conversation does).
struct Conversation {
    std::string name;  // empty: the place is free
    int32_t kind = kKindChannel;
    int unread = 0;
    bool marked = false;
    KeptLines kept{static_cast<std::size_t>(kConversationTrimAtLines)};
    long kept_ever = 0;  // lines kept since it opened, the dropped ones too
    long mark_at = -1;   // where its window's unread mark is, in kept_ever's count; -1: none
    bool count_unshown = false;  // its count changed in the batch being handled
};

void Keep(Conversation& c, const char* shown, bool mention, const NickPlace& nick) {
    if (c.kind == kKindChannel && c.name == "#Main") return;  // the main transcript has them
    ++c.kept_ever;
    if (ConversationTranscriptOf(c.name.c_str(), c.kind)) return;  // its window has them
    MLELINECOLOR colour;
    const std::string line = ViewLine(shown, nick, &colour);
    c.kept.Add(line, mention, colour);
}

// The lines of a conversation's window that is about to close while the conversation stays
// open, kept as they were before it opened: each with its mention and its nickname's colour,
// and where its unread mark was.
void TakeBackLines(Conversation& c) {
    const HWND view = ConversationTranscriptOf(c.name.c_str(), c.kind);
    if (!view) return;
    FlushTranscripts();
    const LONG length = Send(view, MLM_QUERYTEXTLENGTH);
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0) {
        Send(view, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
        Send(view, MLM_SETIMPORTEXPORT, MPFROMP(text.data()), MPFROMLONG(length));
        LONG start = 0;
        LONG count = length;
        text.resize(
            static_cast<std::size_t>(Send(view, MLM_EXPORT, MPFROMP(&start), MPFROMP(&count))));
    }
    c.kept.Clear();
    const std::string mark = std::string(kUnreadMark) + '\n';
    long read = -1;
    LONG line = 0;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
         at = end + 1, ++line) {
        const std::string_view shown = std::string_view(text).substr(at, end + 1 - at);
        if (shown == mark) {
            read = static_cast<long>(c.kept.size());
            continue;
        }
        MLELINECOLOR colour;
        Send(view, MLM_QUERYLINECOLOR, MPFROMLONG(line), MPFROMP(&colour));
        c.kept.Add(shown, Send(view, MLM_QUERYLINEEMPHASIS, MPFROMLONG(line)) != 0, colour);
    }
    c.mark_at = read < 0 ? -1 : c.kept_ever - static_cast<long>(c.kept.size()) + read;
}

// In the order they were opened, each in the first free place: the order in which their
// windows open when conversation windows are switched on.
std::vector<Conversation> Open;

Conversation* Find(const char* name, int32_t kind) {
    for (Conversation& c : Open)
        if (c.kind == kind && !c.name.empty() && c.name == name) return &c;
    return nullptr;
}

struct Entry {
    std::string name;
    int32_t kind;
};
std::string_view ItemText(const Entry& entry) {
    return entry.name;
}

// The ChannelSelector's entries, in its order, and the conversation selected there (where
// the short form of channel lines goes).
AscendingList<Entry> Listed;
std::string SelectedName;

long ListedIndex(const std::string& name, int32_t kind) {
    for (long i = Listed.FindExact(name); i >= 0 && i < static_cast<long>(Listed.items.size()) &&
                                          Listed.items[static_cast<std::size_t>(i)].name == name;
         ++i)
        if (Listed.items[static_cast<std::size_t>(i)].kind == kind) return i;
    return -1;
}

// The conversation whose window the user looks at.
std::string ViewedName;
int32_t ViewedKind = kKindChannel;
bool Viewing = false;

bool IsViewed(const Conversation& c) {
    return Viewing && c.kind == ViewedKind && c.name == ViewedName;
}

// What the status line says, as the events left it, and the topic, which every channel's
// window shows above its lines.
ChatStatus Status;
std::string Topic;
bool NickColours = true;

// What the status line was last given: most events (every line) leave it as it is, and its
// fields are made only when it changes.
std::optional<ChatStatus> StatusShown;

void ShowStatusLine() {
    Status.nick = OwnNick;
    Status.mode = OwnMode;
    // Typed lines go to the conversation of the tab in front, else to the selector's.
    const bool in_tab = Viewing && !(ViewedKind == kKindChannel && ViewedName == "#Main");
    Status.conversation = in_tab ? ViewedName : SelectedName;
    if (!MainWindow || Status == StatusShown) return;
    WinSetStatusFields(MainWindow, StatusFields(Status));
    StatusShown = Status;
}

// A conversation's window as it looks apart from its lines: a channel's shows the topic, a
// private one's tab has its partner's colour.
void DressWindow(const std::string& name, int32_t kind) {
    const HWND frame = ConversationFrameOf(name.c_str(), kind);
    if (!frame) return;
    if (kind == kKindChannel)
        WinSetFrameHeading(frame, Topic.empty() ? "" : ("Topic: " + Topic).c_str());
    else
        WinSetTabColor(frame, NickColours ? NickColour(name) : 0);
    if (const HWND view = ConversationTranscriptOf(name.c_str(), kind))
        WinSendMsg(view, MLM_SHOWLINECOLORS, MPFROMSHORT(NickColours), MPVOID);
}

// With conversation windows on, every conversation but "#Main" has one.
bool HasWindow(const char* name, int32_t kind) {
    return ConversationWindows == 1 && !(kind == kKindChannel && std::strcmp(name, "#Main") == 0);
}

std::string Label(const Conversation& c) {
    return ConversationLabel(c.name.c_str(), c.unread, c.marked);
}

// A conversation's count changed: its window's title (for "#Main", the main window's own tab)
// and its one selector entry show it.
void ShowUnread(const Conversation& c) {
    const std::string label = Label(c);
    if (c.kind == kKindChannel && c.name == "#Main")
        WinSetTabTitle(MainWindow, label.c_str());
    else
        SetConversationTitle(c.name.c_str(), c.kind, label.c_str());
    if (const long index = ListedIndex(c.name, c.kind); index >= 0)
        Send(Selector(), LM_SETITEMTEXT, MPFROMLONG(index), MPFROMP(label.c_str()));
}

// A count that lines change: in a batch of received packets each line would give the title
// and the entry a text of their own; they get the batch's last, once, at its end.
void ShowUnreadOnce(Conversation& c) {
    if (InTranscriptBatch())
        c.count_unshown = true;
    else
        ShowUnread(c);
}

void ShowUnshownCounts() {
    for (Conversation& c : Open)
        if (std::exchange(c.count_unshown, false) && !c.name.empty()) ShowUnread(c);
}

// With conversation windows on, the main window is "#Main"'s: one tab among the others.
bool IsMainTab(const Conversation& c) {
    return !AsLines && ConversationWindows == 1 && c.kind == kKindChannel && c.name == "#Main";
}

// A line went to the window of `c`: unread unless the user looks at it (for "#Main", while
// the user looks at another tab). True for the first line that waits.
bool CountUnread(Conversation& c, bool marked) {
    if (IsViewed(c) || (IsMainTab(c) && !Viewing)) return false;
    const bool first = c.unread == 0;
    ++c.unread;
    c.marked = c.marked || marked;
    return first;
}

// Whatever waited in `c` is read now.
void MarkRead(Conversation& c) {
    if (c.unread == 0) return;
    c.unread = 0;
    c.marked = false;
    ShowUnread(c);
}

void Emphasise(HWND view) {
    FlushTranscripts();  // the line to emphasise may wait for the end of the batch
    // The last line is the empty one after the LF of the line just added.
    const LONG lines = Send(view, MLM_QUERYLINECOUNT);
    if (lines >= 2) Send(view, MLM_SETLINEEMPHASIS, MPFROMLONG(lines - 2), MPFROMSHORT(TRUE));
}

// A line for the window of an open conversation: there in the short form (after the mark
// of where reading goes on), in the long form wherever lines are kept. Without a window
// (plain headless), the long form goes to the transcript. The user's own line is never
// unread: who writes has read what came before.
void ToWindow(Conversation& c, const char* shown, const char* logged, bool mention, bool own,
              const NickPlace& nick, const NickPlace& long_nick) {
    if (own) MarkRead(c);
    const bool first = !own && CountUnread(c, mention || c.kind == kKindPrivate);
    if (IsMainTab(c)) {
        // The main transcript logs what it shows.
        if (first) MoveMarkLine(Transcript, kUnreadMark);
        AppendTranscript(shown, nick);
        if (mention) Emphasise(Transcript);
    } else if (const HWND view = ConversationTranscriptOf(c.name.c_str(), c.kind)) {
        if (first) {
            MoveMarkLine(view, kUnreadMark);
            c.mark_at = c.kept_ever - 1;  // before the line just kept
        }
        AppendConversationLine(view, shown, logged, nick);
        if (mention) Emphasise(view);
    } else {
        AppendTranscript(logged, long_nick);
    }
    if (c.unread > 0) ShowUnreadOnce(c);
}

void ShowChannelLine(const event::ChannelLine& e) {
    char line[kLineBuffer];
    char long_line[kLineBuffer];
    const NickPlace nick = ChannelLineText(e, false, line);
    Conversation* c = Find(e.channel, kKindChannel);
    if (c) Keep(*c, line, e.mention, nick);
    const char* shown;
    if (c && (HasWindow(e.channel, kKindChannel) || IsMainTab(*c))) {
        shown = line;
        const NickPlace long_nick = ChannelLineText(e, true, long_line);
        ToWindow(*c, line, long_line, e.mention, std::strcmp(e.nick, OwnNick) == 0, nick,
                 long_nick);
    } else {
        // With conversation windows on, the main window is "#Main"'s own (plain headless too).
        // The selected conversation's lines (a flood's, mostly) need no long form.
        const bool short_form = SelectedName == e.channel ||
                                (ConversationWindows == 1 && std::strcmp(e.channel, "#Main") == 0);
        if (short_form) {
            shown = line;
            AppendTranscript(line, nick);
        } else {
            shown = long_line;
            AppendTranscript(long_line, ChannelLineText(e, true, long_line));
        }
        if (e.mention) Emphasise(Transcript);
    }
    if (e.mention) RequestUserAttention(shown);
}

void ShowPrivateLine(const event::PrivateLine& e) {
    char line[kLineBuffer];
    const NickPlace nick = PrivateLineText(e, false, line);
    Conversation* c = Find(e.partner, kKindPrivate);
    // In the partner's own window the line needs no name of the conversation.
    char short_line[kLineBuffer];
    const NickPlace short_nick = PrivateLineText(e, true, short_line);
    if (c) Keep(*c, short_line, false, short_nick);
    if (c && HasWindow(e.partner, kKindPrivate)) {
        ToWindow(*c, short_line, line, false, e.outgoing, short_nick, nick);
    } else {
        AppendTranscript(line, nick);
    }
    if (!e.outgoing) RequestUserAttention(line);
}

void ShowMessageArrival(const event::Message& e) {
    char line[kLineBuffer];
    EventLineText(e, line);
    AppendTranscript(line);
    // The text stays where the user can find it once its window has gone.
    ForEachQuotedLine(e.text, [](const char* quoted) { AppendTranscript(quoted); });
    RequestUserAttention(line);
}

// The view's whole content is replaced in one unit, drawn once; every channel's window
// shows it too.
void ShowTopic(const char* topic) {
    Topic = topic;
    for (const Conversation& c : Open)
        if (!c.name.empty() && c.kind == kKindChannel) DressWindow(c.name, c.kind);
    const LONG length = static_cast<LONG>(std::strlen(topic));
    Send(TopicView, MLM_DISABLEREFRESH);
    const LONG old_length = Send(TopicView, MLM_QUERYTEXTLENGTH);
    Send(TopicView, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(old_length));
    Send(TopicView, MLM_CLEAR);
    Send(TopicView, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
    Send(TopicView, MLM_SETIMPORTEXPORT, MPFROMP(topic), MPFROMLONG(length));
    LONG insertion = 0;
    Send(TopicView, MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(length));
    Send(TopicView, MLM_SETCHANGED, MPFROMLONG(FALSE));
    Send(TopicView, MLM_ENABLEREFRESH);
}

// Each change is drawn once.
void SetUser(ULONG msg, std::size_t index, const RosterEntry& entry) {
    const std::string& text = UserEntryText(entry);
    WinEnableWindowUpdate(UserList, FALSE);
    Send(UserList, msg, MPFROMLONG(static_cast<LONG>(index)), MPFROMP(text.c_str()));
    WinEnableWindowUpdate(UserList, TRUE);
}

void UserAdded(const event::UserAdded& e) {
    SetUser(LM_INSERTITEM, e.index, *e.entry);
    ++Status.users;
    // Someone else's packets arrive: the watch hears others.
    if (Status.hearing != Hearing::Unheard && e.entry->nick != OwnNick)
        Status.hearing = Hearing::OthersHeard;
}

void UserChanged(const event::UserChanged& e) {
    SetUser(LM_SETITEMTEXT, e.index, *e.entry);
}

void UserGone(const event::UserGone& e) {
    Send(UserList, LM_DELETEITEM, MPFROMLONG(static_cast<LONG>(e.index)));
    if (Status.users > 0) --Status.users;
}

void UsersCleared() {
    Send(UserList, LM_DELETEALL);
    Status.users = 0;
}

void ShowFinding(const event::Watch& e) {
    Status.hearing = AfterFinding(Status.hearing, e.finding);
    if (e.port != 0) Status.port = e.port;
}

void List(const Conversation& c) {
    const std::size_t index = Listed.InsertAt(Listed.InsertPosition(c.name), Entry{c.name, c.kind});
    Send(Selector(), LM_INSERTITEM, MPFROMLONG(static_cast<LONG>(index)),
         MPFROMP(Label(c).c_str()));
}

void Unlist(const std::string& name, int32_t kind) {
    const long index = ListedIndex(name, kind);
    if (index < 0) return;
    Listed.EraseAt(static_cast<std::size_t>(index));
    Send(Selector(), LM_DELETEITEM, MPFROMLONG(index));
}

// A window opens with the conversation's latest lines, the mark before those that wait.
// Plain headless keeps every line in its one transcript, prefixed as without windows.
void OpenWindowOf(Conversation& c) {
    if (AsLines || !HasWindow(c.name.c_str(), c.kind)) return;
    OpenConversationWindow(MainWindow, c.name.c_str(), c.kind);
    DressWindow(c.name, c.kind);
    const HWND view = ConversationTranscriptOf(c.name.c_str(), c.kind);
    if (!view || c.kept.empty()) return;
    const long dropped = c.kept_ever - static_cast<long>(c.kept.size());
    const std::size_t read =
        c.mark_at >= dropped ? static_cast<std::size_t>(c.mark_at - dropped) : c.kept.size();
    std::string text;
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
        if (i == read) text += std::string(kUnreadMark) + '\n';
        text += c.kept.Line(i);
    }
    FlushTranscripts();
    AppendToView(view, text.data(), text.size(), kConversationTrimAtLines);
    const LONG first = Send(view, MLM_QUERYLINECOUNT) - 1 - static_cast<LONG>(c.kept.size()) -
                       (read < c.kept.size() ? 1 : 0);
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
        const LONG line = first + static_cast<LONG>(i) + (i >= read ? 1 : 0);
        if (c.kept.Mention(i)) Send(view, MLM_SETLINEEMPHASIS, MPFROMLONG(line), MPFROMSHORT(TRUE));
        if (MLELINECOLOR nick = c.kept.Nick(i); nick.color > 0)
            Send(view, MLM_SETLINECOLOR, MPFROMLONG(line), MPFROMP(&nick));
    }
    c.kept.Clear();  // the window has them now
}

void Opened(const event::ConversationOpened& e) {
    Conversation fresh;
    fresh.name = e.name;
    fresh.kind = e.kind;
    Conversation* place = nullptr;
    for (Conversation& c : Open)
        if (c.name.empty()) {
            place = &c;
            break;
        }
    if (place)
        *place = fresh;
    else
        place = &Open.emplace_back(fresh);
    if (IsViewed(*place)) Viewing = false;
    if (place->kind == kKindChannel && place->name == "#Main") ShowUnread(*place);
    List(*place);
    OpenWindowOf(*place);
}

void Closed(const event::ConversationClosed& e) {
    Conversation* c = Find(e.name, e.kind);
    if (!c) return;
    if (HasWindow(e.name, e.kind)) CloseConversationWindow(e.name, e.kind);
    if (IsViewed(*c)) Viewing = false;
    Unlist(c->name, c->kind);
    *c = Conversation{};
}

void Renamed(const event::ConversationRenamed& e) {
    Conversation* c = Find(e.from, kKindPrivate);
    if (!c) return;
    if (HasWindow(e.from, kKindPrivate)) {
        TakeBackLines(*c);
        CloseConversationWindow(e.from, kKindPrivate);
    }
    const bool viewed = IsViewed(*c);
    const long old_index = ListedIndex(c->name, kKindPrivate);
    const bool selected =
        old_index >= 0 && Send(Selector(), LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)) == old_index;
    Unlist(c->name, kKindPrivate);
    c->name = e.to;
    OpenWindowOf(*c);
    if (viewed) ViewedName = e.to;
    List(*c);
    if (SelectedName == e.from) SelectedName = e.to;
    if (selected)
        Send(Selector(), LM_SELECTITEM, MPFROMLONG(ListedIndex(c->name, kKindPrivate)),
             MPFROMSHORT(TRUE));
}

void Selected(const event::ConversationSelected& e) {
    SelectedName = e.name;
    const long index = e.name[0] ? ListedIndex(e.name, e.kind) : -1;
    if (index >= 0)
        Send(Selector(), LM_SELECTITEM, MPFROMLONG(index), MPFROMSHORT(TRUE));
    else
        Send(Selector(), LM_SELECTITEM, MPFROMLONG(LIT_NONE), MPFROMSHORT(FALSE));
}

void ShowEventInWindows(const ChatEvent& e);

// Every event may change what the status line says; it changes only when it does.
void ShowEvent(const ChatEvent& e) {
    ShowEventInWindows(e);
    if (const auto* watch = std::get_if<event::Watch>(&e)) ShowFinding(*watch);
    ShowStatusLine();
}

void ShowEventInWindows(const ChatEvent& e) {
    if (const auto* line = std::get_if<event::ChannelLine>(&e)) return ShowChannelLine(*line);
    if (const auto* line = std::get_if<event::PrivateLine>(&e)) return ShowPrivateLine(*line);
    if (const auto* message = std::get_if<event::Message>(&e)) return ShowMessageArrival(*message);
    if (const auto* topic = std::get_if<event::Topic>(&e)) return ShowTopic(topic->text);
    if (const auto* user = std::get_if<event::UserAdded>(&e)) return UserAdded(*user);
    if (const auto* user = std::get_if<event::UserChanged>(&e)) return UserChanged(*user);
    if (const auto* user = std::get_if<event::UserGone>(&e)) return UserGone(*user);
    if (std::holds_alternative<event::UsersCleared>(e)) return UsersCleared();
    if (std::holds_alternative<event::OwnNickname>(e)) return ShowOwnNickname();
    if (const auto* c = std::get_if<event::ConversationOpened>(&e)) return Opened(*c);
    if (const auto* c = std::get_if<event::ConversationClosed>(&e)) return Closed(*c);
    if (const auto* c = std::get_if<event::ConversationRenamed>(&e)) return Renamed(*c);
    if (const auto* c = std::get_if<event::ConversationSelected>(&e)) return Selected(*c);
    if (const auto* c = std::get_if<event::ConversationAsked>(&e))
        return ShowConversationWindow(c->name, c->kind);
    // Everything else is one transcript line.
    char line[kLineBuffer];
    if (EventLineText(e, line)) AppendTranscript(line);
}

class MainWindowView final : public ChatView {
  public:
    void Report(const ChatEvent& e) override {
        ShowEvent(e);
        if (Tap) Tap(e);
        if (SecondTap) SecondTap(e);
    }

    // The dialogs open from the main window's queue, after the handler: a modal one opened
    // inside it would hold up the receiving.
    bool ShowMessage(const ReceivedMessage& message) override {
        if (AsLines) return false;
        auto* copy = new ReceivedMessage(message);
        if (WinPostMsg(MainWindow, UM_SHOW_MESSAGE, MPFROMP(copy), MPVOID)) return true;
        delete copy;
        return false;
    }
    bool ShowInfoSheet(const InfoSheet& sheet) override {
        if (AsLines) {
            ForEachInfoSheetLine(sheet, [](const char* line) { AppendTranscript(line); });
            return false;
        }
        auto* copy = new InfoSheet(sheet);
        if (WinPostMsg(MainWindow, UM_SHOW_INFO, MPFROMP(copy), MPVOID)) return true;
        delete copy;
        return false;
    }
    void RefreshInfoSheet(const InfoSheet& sheet) override { RefreshOpenInfoSheet(sheet); }

    void TicksWanted(bool wanted) override {
        if (wanted)
            WinStartTimer(0, MainWindow, kChatTimer, 250);
        else
            WinStopTimer(0, MainWindow, kChatTimer);
    }

    void Cleared(const char* name, int32_t kind) override {
        if (Conversation* c = name[0] ? Find(name, kind) : nullptr) {
            c->kept.Clear();
            c->mark_at = -1;
        }
        const HWND view = name[0] ? ConversationTranscriptOf(name, kind) : Transcript;
        if (view) ClearTranscriptView(view);
    }
    void QuitWanted() override { WinPostMsg(MainWindow, WM_CLOSE, MPVOID, MPVOID); }
};

MainWindowView MainView;

}  // namespace

void ShowChatInMainWindow() {
    Open.clear();
    Listed.Clear();
    SelectedName.clear();
    Viewing = false;
    Status = ChatStatus{};
    StatusShown.reset();
    Topic.clear();
    NickColours = ReadSetting(setting::NickColours) == 1;
    SetTranscriptBatchEnd(ShowUnshownCounts);
    SetChatView(&MainView);
}

void ShowProgramDialogsAsLines(bool as_lines) {
    AsLines = as_lines;
}

void SetEventTap(EventTap tap) {
    Tap = tap;
}

void SetSecondEventTap(EventTap tap) {
    SecondTap = tap;
}

bool ListedConversation(long index, std::string& name, int32_t& kind) {
    if (index < 0 || index >= static_cast<long>(Listed.items.size())) return false;
    name = Listed.items[static_cast<std::size_t>(index)].name;
    kind = Listed.items[static_cast<std::size_t>(index)].kind;
    return true;
}

bool ListedUser(long index, std::string& nick) {
    // The list box shows the roster's own order, index for index.
    const std::string* listed =
        index >= 0 ? Users.NickAt(static_cast<std::size_t>(index)) : nullptr;
    if (!listed) return false;
    nick = *listed;
    return true;
}

void ConversationViewed(const char* name, int32_t kind) {
    Conversation* c = name[0] ? Find(name, kind) : nullptr;
    Viewing = c != nullptr;
    if (c) {
        ViewedName = c->name;
        ViewedKind = c->kind;
        MarkRead(*c);
    }
    ShowStatusLine();
}

void ConversationTypedIn(const char* name, int32_t kind) {
    if (Conversation* c = Find(name, kind)) MarkRead(*c);
}

void ShowConversationWindows(bool on) {
    for (Conversation& c : Open) {
        if (c.name.empty() || (c.kind == kKindChannel && c.name == "#Main")) continue;
        if (on) {
            OpenWindowOf(c);
        } else {
            TakeBackLines(c);
            CloseConversationWindow(c.name.c_str(), c.kind);
        }
    }
}

void ShowChatStatus() {
    ShowStatusLine();
}

void ChooseNickColours(bool on) {
    NickColours = on;
    WriteSetting(setting::NickColours, on ? "1" : "0");
    if (Transcript) WinSendMsg(Transcript, MLM_SHOWLINECOLORS, MPFROMSHORT(on), MPVOID);
    for (const Conversation& c : Open)
        if (!c.name.empty()) DressWindow(c.name, c.kind);
}

bool NickColoursShown() {
    return NickColours;
}

void PassTopicEdits() {
    if (!TopicView || !Send(TopicView, MLM_QUERYCHANGED)) return;
    // Room for a received topic and for what the user may have typed into the view.
    char shown[kTopicBytes * 4] = {};
    LONG length = Send(TopicView, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1));
    if (length > static_cast<LONG>(sizeof shown - 1)) length = sizeof shown - 1;
    Send(TopicView, MLM_SETIMPORTEXPORT, MPFROMP(shown),
         MPFROMLONG(static_cast<LONG>(sizeof shown - 1)));
    LONG start = 0;
    LONG count = length;
    Send(TopicView, MLM_EXPORT, MPFROMP(&start), MPFROMP(&count));
    shown[length] = '\0';
    Send(TopicView, MLM_SETCHANGED, MPFROMLONG(FALSE));
    TopicEdited(shown);
}

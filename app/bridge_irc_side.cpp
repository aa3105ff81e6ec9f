// The IRC side of the bridge: the users of the bridged IRC channels as LAN users (bridge/
// irc_users.h decides; this file sends), the topic both ways, information sheets from WHOIS,
// and the check for another bridge that speaks for this LAN already.
//
// What goes to the LAN is paced (a burst of kReplyBurst, then kRepliesPerSecond a second) by a
// clock thread of its own, so that a channel of thousands neither floods the LAN nor loses
// WhoReplies to the chat's guard on answers (which counts only what is sent while a received
// packet is handled: nothing is sent from here then).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/bridge_parts.h"
#include "bridge/connection.h"
#include "bridge/irc_users.h"
#include "bridge/text.h"
#include "chat/presence.h"
#include "chat/replies.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "protocol/codepage.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "ui/mainwindow.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

using Clock = std::chrono::steady_clock;

// The LAN channels besides "#Main" whose IRC channels the bridge joins.
constexpr std::size_t kMostLanChannels = 64;
// Packets waiting for the LAN; beyond, new ones are not sent.
constexpr std::size_t kMostWaiting = 20000;
// WHO refreshes the away flags this often, and kRefreshMillisPerUser more for each user, so
// that a large channel's WHO (a line per user) comes seldom.
constexpr int64_t kRefreshMillis = 20000;
constexpr int64_t kRefreshMillisPerUser = 20;

// A joiner's real name (or an away text) is asked for this long after its join (or WHO line),
// so that the users found together are asked for in one WHOIS (the server charges a second
// for each).
constexpr int64_t kGatherJoinersMillis = 50;

// The LAN answers the bridge's join to "#Main" within the chat's spread of replies; a little
// more for the way. Until then its users may not be listed yet.
constexpr int64_t kLanAnswerMillis = kMostReplySpreadMillis + 500;

std::unique_ptr<IrcLanUsers> Table;
// Another bridge: not known until the channel's first WHO has ended and the LAN was heard.
BridgeRole Role = BridgeRole::Undecided;
bool ChannelListed = false;
Clock::time_point LanHeardAt = Clock::time_point::max();
bool Registered = false;
bool SaidLeftOut = false;
std::set<std::string> LanChannels;  // code page 866
Clock::time_point NextRefresh;
// The topic the LAN last had, from this bridge or heard there (code page 866): kept across
// connections, so that a reconnection does not bring the same one again.
std::string LanTopic;

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

void Say(const std::string& utf8) {
    std::string text;
    Utf8ToCp866(utf8, text);
    AppendTranscript(text.c_str());
}

// ---- The pacing of what goes to the LAN ----------------------------------------------------

std::deque<LanAct> Waiting;
std::size_t NotSent = 0;
double Allowance = kReplyBurst;
Clock::time_point ToppedUp = Clock::now();

void Send(const LanAct& a) {
    const char* nick = a.nick.c_str();
    switch (a.kind) {
        case LanAct::Join:
            SendChannelJoin(a.channel.c_str(), nick, a.mode, '0');
            break;
        case LanAct::Leave:
            SendChannelLeave(a.channel.c_str(), nick, '0');
            break;
        case LanAct::Rename:
            SendNickChange(nick, a.to.c_str(), '0');
            break;
        case LanAct::Mode:
            SendStatusChange(nick, a.mode, '0', a.text.c_str());
            break;
        case LanAct::Line:
            SendChannelText(a.channel.c_str(), nick, a.text.c_str());
            break;
        case LanAct::Action:
            SendChannelAction(a.channel.c_str(), nick, a.text.c_str());
            break;
        case LanAct::Topic:
            SendTopicChange(a.text.c_str());
            break;
        case LanAct::Info:
            SendInfoReply(nick, a.to.c_str(), a.host.c_str(), a.user.c_str(), "", "",
                          a.channels.c_str(), a.text.c_str());
            break;
        case LanAct::WhoReply:
            SendWhoReply(nick, a.to.c_str(), a.mode, '0');
            break;
    }
}

// ---- The clock thread: runs Tick on the main thread when something is due -----------------

struct Ticker {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    Clock::time_point due = Clock::time_point::max();
    std::thread thread;
    WinSignal ended;
};
std::unique_ptr<Ticker> Ticks;

void Tick(void*);

void TickLoop(Ticker* t) {
    {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        std::unique_lock<std::mutex> hold(t->lock);
        while (!t->stopping) {
            if (t->due == Clock::time_point::max()) {
                t->wake.wait(hold);
                continue;
            }
            if (Clock::now() < t->due) {
                t->wake.wait_until(hold, t->due);
                continue;
            }
            t->due = Clock::time_point::max();
            hold.unlock();
            RunOnMainThread({Tick, nullptr});
            hold.lock();
        }
        hold.unlock();
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    t->ended.Set();
}

void WantTick(Clock::time_point when) {
    if (!Ticks) {
        Ticks = std::make_unique<Ticker>();
        Ticks->thread = std::thread(TickLoop, Ticks.get());
    }
    std::lock_guard<std::mutex> hold(Ticks->lock);
    if (when < Ticks->due) {
        Ticks->due = when;
        Ticks->wake.notify_one();
    }
}

void SendWaiting() {
    const Clock::time_point now = Clock::now();
    Allowance = std::min<double>(
        kReplyBurst,
        Allowance + std::chrono::duration<double>(now - ToppedUp).count() * kRepliesPerSecond);
    ToppedUp = now;
    while (!Waiting.empty() && Allowance >= 1) {
        Send(Waiting.front());
        Waiting.pop_front();
        Allowance -= 1;
    }
    if (!Waiting.empty()) WantTick(now + std::chrono::milliseconds(1000 / kRepliesPerSecond));
    if (NotSent && Waiting.empty()) {
        Say("IRC: " + std::to_string(NotSent) +
            " packets for the LAN were not sent: too many waited at once");
        NotSent = 0;
    }
}

void Queue(std::vector<LanAct>&& acts) {
    for (LanAct& a : acts) {
        if (Waiting.size() >= kMostWaiting) {
            ++NotSent;
            continue;
        }
        Waiting.push_back(std::move(a));
    }
    SendWaiting();
}

// ---- The table of IRC users ----------------------------------------------------------------

IrcUsersHooks Hooks() {
    IrcUsersHooks h;
    h.lan_nick_taken = [](const std::string& cp866) {
        return cp866 == OwnNick || Users.Find(cp866) != nullptr;
    };
    h.own_puppet = [](std::string_view irc_nick) { return IsOwnPuppet(irc_nick); };
    h.lan_channel = [](std::string_view irc_channel) { return LanChannelFor(irc_channel); };
    h.own_realname = BridgeRealName(Cp866ToUtf8(OwnNick));
    h.now_ms = NowMillis();
    return h;
}

void Carry(IrcUsersOutput&& out) {
    for (const IrcMessage& m : out.irc)
        if (Bridge.connection) Bridge.connection->Send(m);
    Queue(std::move(out.lan));
    if (!Table) return;
    LanTopic = Table->LanTopic();
    if (Table->HasQuestions())
        WantTick(Clock::now() + std::chrono::milliseconds(kGatherJoinersMillis));
}

// The joiners' real names asked for, and whoever waited too long for theirs shown.
void AskAndExpire() {
    if (!Table || !Registered) return;
    IrcUsersOutput out;
    out.irc = Table->TakeQuestions(NowMillis());
    Carry(std::move(out));
    Carry(Table->Expire(Bridge.info, Hooks()));
    if (const int64_t due = Table->NextExpiry(); due != INT64_MAX)
        WantTick(Clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, due - NowMillis())));
}

// The LAN users the roster lists that are not IRC users this bridge shows.
std::vector<std::string> LanUsers() {
    std::vector<std::string> nicks;
    for (const RosterEntry* e : Users.Shown())
        if (!IsShownIrcUser(e->nick)) nicks.push_back(e->nick);
    return nicks;
}

std::string Listed(const std::vector<std::string>& cp866_nicks,
                   const std::vector<std::string>& on) {
    std::string text;
    int n = 0;
    for (const std::string& nick : cp866_nicks) {
        if (std::find(on.begin(), on.end(), nick) == on.end()) continue;
        if (++n > 5) {
            text += ", ...";
            break;
        }
        text += (text.empty() ? "" : ", ") + Cp866ToUtf8(nick);
    }
    return text;
}

void Decide() {
    if (Role != BridgeRole::Undecided || !Table) return;
    const IrcUsersHooks hooks = Hooks();
    const std::vector<std::string> lan = LanUsers();
    const std::vector<std::string> puppets = Table->OtherPuppets(hooks);
    Role = DecideBridgeRole(ChannelListed, Clock::now() >= LanHeardAt, lan, puppets,
                            Table->PlainUsers(hooks));
    if (Role == BridgeRole::Passive)
        Say("IRC: another bridge relays this LAN in " + Bridge.irc_channel + " already (" +
            Listed(lan, puppets) + " are its puppets); this one stays passive until they are gone");
    else if (Role == BridgeRole::Active)
        Carry(Table->SetQuiet(false, Bridge.info, hooks));
    if (Role != BridgeRole::Undecided) LanSideRoleDecided();
}

// While passive: active again once no LAN user is another bridge's puppet in the channel.
void RecheckPassive() {
    const std::vector<std::string> lan = LanUsers();
    for (const std::string& nick : Table->OtherPuppets(Hooks()))
        if (std::find(lan.begin(), lan.end(), nick) != lan.end()) return;
    Role = BridgeRole::Active;
    Say("IRC: the other bridge's puppets have left " + Bridge.irc_channel +
        "; this bridge relays now");
    Carry(Table->SetQuiet(false, Bridge.info, Hooks()));
    LanSideRoleDecided();
}

void Refresh() {
    if (!Table || !Registered) return;
    for (const IrcMessage& m : Table->Refresh())
        if (Bridge.connection) Bridge.connection->Send(m);
}

void ScheduleRefresh() {
    const auto users = static_cast<int64_t>(Table->Count());
    NextRefresh =
        Clock::now() + std::chrono::milliseconds(kRefreshMillis + users * kRefreshMillisPerUser);
    WantTick(NextRefresh);
}

void Tick(void*) {
    SendWaiting();
    AskAndExpire();
    Decide();
    // A tick asked for earlier takes the place of a later one: the later ones are asked again.
    if (Role == BridgeRole::Undecided && LanHeardAt != Clock::time_point::max() &&
        Clock::now() < LanHeardAt)
        WantTick(LanHeardAt);
    if (Registered && Table) {
        if (Clock::now() >= NextRefresh) {
            Refresh();
            ScheduleRefresh();
        } else {
            WantTick(NextRefresh);
        }
    }
}

void UseLanChannel(const std::string& lan_channel) {
    if (lan_channel == "#Main" || LanChannels.count(lan_channel) ||
        LanChannels.size() >= kMostLanChannels)
        return;
    const std::string irc = IrcChannelFor(lan_channel);
    if (irc.empty()) return;
    LanChannels.insert(lan_channel);
    if (Registered && Bridge.connection) Bridge.connection->Send({{}, "", "JOIN", {irc}});
}

void Received(const IrcMessage& m) {
    if (!Table) return;
    const IrcUsersHooks hooks = Hooks();
    Carry(Table->Apply(m, Bridge.info, hooks));
    if (const std::size_t left_out = Table->TakeLeftOut(); left_out && !SaidLeftOut) {
        SaidLeftOut = true;
        Say("IRC: the channels have more users than the " + std::to_string(kMostIrcChannelUsers) +
            " the bridge keeps; the others are not shown on the LAN");
    }
    if (Role == BridgeRole::Undecided && m.verb == "315" && m.params.size() >= 2 &&
        IrcSameNick(m.params[1], Bridge.irc_channel, Bridge.info.casemapping)) {
        ChannelListed = true;
        Decide();
    } else if (Role == BridgeRole::Passive &&
               (m.verb == "PART" || m.verb == "QUIT" || m.verb == "KICK" || m.verb == "NICK"))
        RecheckPassive();
}

}  // namespace

void HandleIrcEvent(const IrcEvent& e) {
    switch (e.kind) {
        case IrcEventKind::Registered:
            Registered = true;
            SaidLeftOut = false;
            Role = BridgeRole::Undecided;
            ChannelListed = false;
            // From the first registration: the LAN answered the bridge's start by then.
            if (LanHeardAt == Clock::time_point::max()) {
                LanHeardAt = Clock::now() + std::chrono::milliseconds(kLanAnswerMillis);
                WantTick(LanHeardAt);
            }
            Table = std::make_unique<IrcLanUsers>(Bridge.irc_channel, e.text);
            Table->SetLanTopic(LanTopic);
            Table->SetQuiet(true, Bridge.info, Hooks());
            for (const std::string& lan : LanChannels)
                Bridge.connection->Send({{}, "", "JOIN", {IrcChannelFor(lan)}});
            ScheduleRefresh();
            break;
        case IrcEventKind::Joined:
            if (Table) Carry(Table->Follow(e.text, Bridge.info));
            break;
        case IrcEventKind::Message:
            Received(e.message);
            break;
        case IrcEventKind::Lost:
            Registered = false;
            if (Table) Carry(Table->Lost(Bridge.info, Hooks()));
            Table.reset();
            Role = BridgeRole::Undecided;
            ChannelListed = false;
            break;
        default:
            break;
    }
}

void AnswerLanPacket(const PacketRecord& p) {
    if (!Table) {
        if (p.type == PacketType::TopicChange) LanTopic = p.Text;
        return;
    }
    switch (p.type) {
        case PacketType::WhoRequest:
            if (Role != BridgeRole::Active) return;
            for (const IrcLanUsers::Shown& u : Table->ShownUsers()) {
                LanAct a;
                a.kind = LanAct::WhoReply;
                a.nick = u.lan_nick;
                a.to = p.From;
                a.mode = u.mode;
                // Queued, not sent: this runs while the packet is handled, where the chat's
                // guard would count (and drop) the answers of a large channel.
                if (Waiting.size() < kMostWaiting)
                    Waiting.push_back(std::move(a));
                else
                    ++NotSent;
            }
            WantTick(Clock::now());
            return;
        case PacketType::InfoRequest:
            if (Role == BridgeRole::Active) Carry(Table->AskInfo(p.To, p.From));
            return;
        case PacketType::TopicChange: {
            IrcMessage topic;
            if (Role != BridgeRole::Active)
                Table->SetLanTopic(p.Text);
            else if (Table->TopicForIrc(p.Text, topic) && Bridge.connection)
                Bridge.connection->Send(topic);
            LanTopic = Table->LanTopic();
            return;
        }
        case PacketType::ChannelJoin:
        case PacketType::ChannelText:
        case PacketType::ChannelAction:
            if (!IsShownIrcUser(p.From)) UseLanChannel(p.Channel);
            return;
        default:
            return;
    }
}

bool IsShownIrcUser(const std::string& lan_nick) {
    return Table && !Table->IrcNickOf(lan_nick).empty();
}

std::string IrcNickOfShownUser(const std::string& lan_nick) {
    return Table ? Table->IrcNickOf(lan_nick) : std::string();
}

std::string LanNickOfIrcUser(std::string_view irc_nick) {
    return Table ? Table->LanNickOf(irc_nick, Bridge.info) : std::string();
}

bool BridgeIsPassive() {
    // Not before it is known: until then neither side relays (LanSideRoleDecided tells the
    // LAN side).
    return Role == BridgeRole::Passive;
}

void StopIrcSide() {
    // The IRC users leave the LAN with the bridge: their leaves go now, unpaced (once, for
    // at most the users kept); what else waits is for them and goes no more.
    if (Table) {
        for (const LanAct& a : Waiting)
            if (a.kind == LanAct::Leave) Send(a);
        for (const LanAct& a : Table->Lost(Bridge.info, Hooks()).lan) Send(a);
    }
    if (Ticks) {
        {
            std::lock_guard<std::mutex> hold(Ticks->lock);
            Ticks->stopping = true;
        }
        Ticks->wake.notify_one();
        WinWaitServing(Ticks->ended);
        Ticks->thread.join();
        Ticks.reset();
    }
    Waiting.clear();
    NotSent = 0;
    Table.reset();
    Role = BridgeRole::Undecided;
    ChannelListed = false;
    LanHeardAt = Clock::time_point::max();
    Registered = false;
    LanChannels.clear();
    LanTopic.clear();
}

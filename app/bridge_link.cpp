#include "app/bridge_link.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "bridge/channel.h"
#include "bridge/connection.h"
#include "bridge/nick.h"
#include "bridge/report.h"
#include "bridge/settings.h"
#include "bridge/text.h"
#include "chat/events.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "protocol/codepage.h"
#include "protocol/senders.h"
#include "ui/chat_view.h"
#include "ui/mainwindow.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

std::unique_ptr<IrcConnection> Bridge;
std::unique_ptr<WinSignal> BridgeEnded;
std::string BridgeServer;
std::string IrcChannel;  // "#CHANNEL", which is the LAN's "#Main"
std::string BridgeOwnNick;
IrcServerInfo ServerInfo;
// The LAN nicknames (code page 866) of the IRC users whose lines this bridge put on the LAN:
// when such a line comes back from the network it is not relayed to IRC again.
std::set<std::string> Injected;

// A nickname a LAN user has: the own one, or one the roster lists that is not an IRC
// user's this bridge put there.
bool IsLanNickTaken(const std::string& cp866) {
    if (Injected.count(cp866)) return false;
    return cp866 == OwnNick || Users.Find(cp866) != nullptr;
}

// An IRC user's channel line onto the LAN, from the user's LAN nickname.
void InjectLine(const IrcMessage& m) {
    if (m.params.size() < 2 || !IrcSameNick(m.params[0], IrcChannel, ServerInfo.casemapping))
        return;
    const std::string nick(IrcSourceNick(m.source));
    if (IrcSameNick(nick, BridgeOwnNick, ServerInfo.casemapping)) return;
    const std::string lan_nick = LanNickForIrcUser(nick, "", IsLanNickTaken);
    std::string action;
    const bool is_action = ParseIrcAction(m.params[1], action);
    const std::string text = IrcTextToLan(is_action ? action : m.params[1]);
    if (text.empty()) return;
    Injected.insert(lan_nick);
    if (is_action)
        SendChannelAction("#Main", lan_nick.c_str(), text.c_str());
    else
        SendChannelText("#Main", lan_nick.c_str(), text.c_str());
}

// A LAN line of "#Main" to IRC, as "<nick> text" from the bridge's own connection; never a
// line this bridge injected.
void RelayEvent(const ChatEvent& e) {
    const auto* line = std::get_if<event::ChannelLine>(&e);
    if (!line || !Bridge || line->unheard || std::string(line->channel) != "#Main") return;
    if (Injected.count(line->nick)) return;
    const std::string nick = Cp866ToUtf8(line->nick);
    const std::string prefix = line->action ? "* " + nick + " " : "<" + nick + "> ";
    const std::size_t room = IrcTextRoom(BridgeOwnNick, "~tessarine", "", IrcChannel);
    for (const std::string& piece : LanTextToIrc(line->text, room - prefix.size()))
        Bridge->Send({{}, "", "PRIVMSG", {IrcChannel, prefix + piece}});
}

struct Batch {
    const IrcEvent* events;
    int count;
};

// On the main thread: a transcript line for each event the user should know of.
void ShowEvents(void* data) {
    const auto* batch = static_cast<const Batch*>(data);
    for (int i = 0; i < batch->count; ++i) {
        const IrcEvent& e = batch->events[i];
        ServerInfo = e.info;
        if (e.kind == IrcEventKind::Registered) BridgeOwnNick = e.text;
        if (e.kind == IrcEventKind::Message && e.message.verb == "PRIVMSG") InjectLine(e.message);
        const std::string line = IrcEventReport(e, BridgeServer);
        if (line.empty()) continue;
        std::string text;
        Utf8ToCp866(line, text);
        AppendTranscript(text.c_str());
    }
}

// The connection's thread sends to the main window; a thread that sends has a queue.
struct ThreadQueue {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ~ThreadQueue() {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
};

void Deliver(const IrcEvent* events, int count) {
    thread_local ThreadQueue queue;
    Batch batch{events, count};
    RunOnMainThread({ShowEvents, &batch});
}

std::string BridgeNick(const IrcSettings& settings) {
    if (!settings.url.nick.empty()) return settings.url.nick;
    // Before the server tells its NICKLEN, the protocol's 9 holds.
    const IrcServerInfo defaults;
    std::string nick = IrcNickFor(Cp866ToUtf8(OwnNick), defaults);
    nick.resize(std::min<std::size_t>(nick.size(), static_cast<std::size_t>(defaults.nicklen) - 3));
    return nick + "_br";
}

}  // namespace

void StartBridge(const IrcSettings& settings) {
    if (!settings.enabled || Bridge) return;
    IrcConnectionConfig config;
    config.url = settings.url;
    config.nick = BridgeNick(settings);
    config.user = "tessarine";
    config.realname = "Tessarine bridge of " + Cp866ToUtf8(OwnNick);
    config.channels = {"#" + settings.url.channel};
    config.deliver = Deliver;
    BridgeEnded = std::make_unique<WinSignal>();
    config.ended = [signal = BridgeEnded.get()] { signal->Set(); };
    BridgeServer = IrcServerName(settings.url);
    IrcChannel = "#" + settings.url.channel;
    BridgeOwnNick = config.nick;
    SetSecondEventTap(RelayEvent);
    Bridge = std::make_unique<IrcConnection>(std::move(config));
    if (!Bridge->Start()) {
        Bridge.reset();
        AppendTranscript("IRC: the bridge's thread cannot be made; it stays off");
    }
}

void StopBridge() {
    if (!Bridge) return;
    Bridge->Stop();
    // Until its end the thread may still hand over events: serve them. The end comes within
    // the QUIT's two seconds (or a name look-up's time, before a connection).
    WinWaitServing(*BridgeEnded);
    SetSecondEventTap(nullptr);
    Bridge.reset();
    BridgeEnded.reset();
    Injected.clear();
}

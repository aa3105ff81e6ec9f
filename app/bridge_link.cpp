#include "app/bridge_link.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/bridge_parts.h"
#include "bridge/channel.h"
#include "bridge/connection.h"
#include "bridge/irc_users.h"
#include "bridge/nick.h"
#include "bridge/report.h"
#include "bridge/settings.h"
#include "bridge/text.h"
#include "chat/dispatch.h"
#include "chat/state.h"
#include "protocol/codepage.h"
#include "ui/chat_view.h"
#include "ui/mainwindow.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

BridgeContext Bridge;

std::string IrcChannelFor(const std::string& lan_channel) {
    return IrcChannelForLan(lan_channel, Bridge.irc_channel);
}

std::string LanChannelFor(std::string_view irc_channel) {
    return LanChannelForIrc(irc_channel, Bridge.irc_channel, Bridge.info.casemapping);
}

namespace {

std::unique_ptr<IrcConnection> Connection;
std::unique_ptr<WinSignal> BridgeEnded;
std::string BridgeServer;

// Each packet the chat handled, to both sides.
void TapPacket(const PacketRecord& p) {
    RelayLanPacket(p);
    AnswerLanPacket(p);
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
        Bridge.info = e.info;
        if (e.kind == IrcEventKind::Registered) Bridge.own_nick = e.text;
        // Its own change: the nickname it wanted, taken back once the server freed it.
        const bool renamed =
            e.kind == IrcEventKind::Message && e.message.verb == "NICK" &&
            !e.message.params.empty() &&
            IrcSameNick(IrcSourceNick(e.message.source), Bridge.own_nick, Bridge.info.casemapping);
        if (renamed) Bridge.own_nick = e.message.params[0];
        HandleIrcEvent(e);
        if (renamed) {
            std::string text;
            Utf8ToCp866("IRC: the bridge is " + Bridge.own_nick + " now", text);
            AppendTranscript(text.c_str());
        }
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
    Batch batch{events, count};
    RunFromConnection(ShowEvents, &batch);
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

void RunFromConnection(void (*run)(void* data), void* data) {
    thread_local ThreadQueue queue;
    RunOnMainThread({run, data});
}

void StartBridge(const IrcSettings& settings) {
    if (!settings.enabled || Connection) return;
    IrcConnectionConfig config;
    config.url = settings.url;
    config.nick = BridgeNick(settings);
    config.user = "tessarine";
    config.realname = BridgeRealName(Cp866ToUtf8(OwnNick));
    config.channels = {"#" + settings.url.channel};
    config.deliver = Deliver;
    BridgeEnded = std::make_unique<WinSignal>();
    config.ended = [signal = BridgeEnded.get()] { signal->Set(); };
    BridgeServer = IrcServerName(settings.url);
    Bridge.irc_channel = "#" + settings.url.channel;
    Bridge.own_nick = config.nick;
    Connection = std::make_unique<IrcConnection>(std::move(config));
    if (!Connection->Start()) {
        Connection.reset();
        AppendTranscript("IRC: the bridge's thread cannot be made; it stays off");
        return;
    }
    Bridge.connection = Connection.get();
    StartLanSide(settings);
    SetSecondEventTap(RelayLanEvent);
    SetPacketTap(TapPacket);
}

void StopBridge() {
    if (!Connection) return;
    StopLanSide();
    Connection->Stop();
    // Until its end the thread may still hand over events: serve them. The end comes within
    // the QUIT's two seconds (or a name look-up's time, before a connection).
    WinWaitServing(*BridgeEnded);
    SetSecondEventTap(nullptr);
    SetPacketTap(nullptr);
    StopIrcSide();
    Bridge = BridgeContext{};
    Connection.reset();
    BridgeEnded.reset();
}

#include <map>
#include <string>

#include "app/bridge_parts.h"
#include "bridge/channel.h"
#include "bridge/connection.h"
#include "bridge/text.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "protocol/senders.h"

namespace {

// The IRC users whose lines this bridge put on the LAN, by LAN nickname (code page 866), with
// their IRC nicknames: when such a line comes back from the network it is not relayed to IRC
// again.
std::map<std::string, std::string> Injected;

// A nickname a LAN user has: the own one, or one the roster lists that is not an IRC
// user's this bridge put there.
bool IsLanNickTaken(const std::string& cp866) {
    if (Injected.count(cp866)) return false;
    return cp866 == OwnNick || Users.Find(cp866) != nullptr;
}

// An IRC user's channel line onto the LAN, from the user's LAN nickname.
void InjectLine(const IrcMessage& m) {
    if (m.params.size() < 2 ||
        !IrcSameNick(m.params[0], Bridge.irc_channel, Bridge.info.casemapping))
        return;
    const std::string nick(IrcSourceNick(m.source));
    if (IrcSameNick(nick, Bridge.own_nick, Bridge.info.casemapping) || IsOwnPuppet(nick)) return;
    const std::string lan_nick = LanNickForIrcUser(nick, "", IsLanNickTaken);
    std::string action;
    const bool is_action = ParseIrcAction(m.params[1], action);
    const std::string text = IrcTextToLan(is_action ? action : m.params[1]);
    if (text.empty()) return;
    Injected[lan_nick] = nick;
    if (is_action)
        SendChannelAction("#Main", lan_nick.c_str(), text.c_str());
    else
        SendChannelText("#Main", lan_nick.c_str(), text.c_str());
}

}  // namespace

void HandleIrcEvent(const IrcEvent& e) {
    if (e.kind == IrcEventKind::Message && e.message.verb == "PRIVMSG") InjectLine(e.message);
}

void AnswerLanPacket(const PacketRecord&) {}

bool IsShownIrcUser(const std::string& lan_nick) {
    return Injected.count(lan_nick) != 0;
}

std::string IrcNickOfShownUser(const std::string& lan_nick) {
    const auto found = Injected.find(lan_nick);
    return found == Injected.end() ? std::string() : found->second;
}

std::string LanNickOfIrcUser(std::string_view irc_nick) {
    for (const auto& [lan, irc] : Injected)
        if (IrcSameNick(irc, irc_nick, Bridge.info.casemapping)) return lan;
    return {};
}

bool BridgeIsPassive() {
    return false;  // no other bridge is looked for yet: this one always relays
}

void StopIrcSide() {
    Injected.clear();
}

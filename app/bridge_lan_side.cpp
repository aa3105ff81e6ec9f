#include <string>
#include <variant>

#include "app/bridge_parts.h"
#include "bridge/connection.h"
#include "bridge/text.h"
#include "protocol/codepage.h"

// The LAN's lines of "#Main" go to IRC as "<nick> text" from the bridge's own connection.
void RelayLanEvent(const ChatEvent& e) {
    const auto* line = std::get_if<event::ChannelLine>(&e);
    if (!line || !Bridge.connection || line->unheard || std::string(line->channel) != "#Main")
        return;
    if (IsShownIrcUser(line->nick)) return;
    const std::string nick = Cp866ToUtf8(line->nick);
    const std::string prefix = line->action ? "* " + nick + " " : "<" + nick + "> ";
    const std::size_t room = IrcTextRoom(Bridge.own_nick, "~tessarine", "", Bridge.irc_channel);
    for (const std::string& piece : LanTextToIrc(line->text, room - prefix.size()))
        Bridge.connection->Send({{}, "", "PRIVMSG", {Bridge.irc_channel, prefix + piece}});
}

void RelayLanPacket(const PacketRecord&) {}

bool IsOwnPuppet(std::string_view) {
    return false;  // the bridge speaks for the LAN through its own connection only
}

void StopLanSide() {}

// The LAN's users on IRC: the puppet table (bridge/puppets.h) decides, this unit feeds it
// the chat's events and packets and carries its orders out on the puppets' connections; and
// private talk between LAN users and IRC users, both ways.

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/bridge_parts.h"
#include "bridge/channel.h"
#include "bridge/connection.h"
#include "bridge/puppets.h"
#include "bridge/report.h"
#include "bridge/settings.h"
#include "bridge/text.h"
#include "chat/roster.h"
#include "chat/state.h"
#include "protocol/codepage.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

namespace {

// The most IRC users not shown on the LAN that LAN users talk with privately, and the most
// private conversations between a LAN user and an IRC user followed; beyond them the oldest
// are forgotten (a forgotten conversation opens again with the next line).
constexpr std::size_t kMostPartners = 1024;
constexpr std::size_t kMostTalks = 4096;

struct PuppetLink {
    std::unique_ptr<IrcConnection> connection;
    std::unique_ptr<WinSignal> ended;
    bool started = false;   // else `ended` is never set
    int delivers_as = 0;    // the puppet number its events come with
    std::string realname;   // which LAN user's it is
    bool resuming = false;  // taken back from Retiring: resumed, or given up, once greeted
};

IrcUrl Url;
int Puppets = 0;  // IRCPUPPETS
std::unique_ptr<PuppetTable> Table;
std::map<int, PuppetLink> Links;
// Connections told to quit, kept until their threads have ended: still sending what their
// users said before they left, or quitting.
std::vector<PuppetLink> Retiring;
// The puppet a resumed connection's events are for now, by the number they come with.
std::map<int, int> Renumbered;
bool Ending = false;  // StopLanSide: every connection quits at once
// IRC users who wrote privately to a LAN user without being shown on the LAN: LAN nickname
// (code page 866) to IRC nickname, so that the answers find them.
std::map<std::string, std::string> Partners;
// The private conversations (LAN user, IRC user's LAN nickname) that are open on the LAN.
std::set<std::pair<std::string, std::string>> Talks;
// The puppets the server has taken once; one line tells of the first that it would not take.
std::set<int> Welcomed;
bool ToldRefusal = false;
// Whether the IRC side has decided once whether another bridge speaks for this LAN; until
// then the table is held passive. After it, a reconnection's new decision leaves the
// puppets running meanwhile.
bool RoleDecided = false;

// Whether this bridge speaks for its LAN's users now.
bool Relays() {
    return RoleDecided && !BridgeIsPassive();
}

bool IsIrcUser(const std::string& lan_nick) {
    return IsShownIrcUser(lan_nick) || Partners.count(lan_nick) != 0;
}

// The IRC nickname of the IRC user the LAN knows as `lan_nick`, or an empty text.
std::string IrcPartner(const std::string& lan_nick) {
    if (std::string shown = IrcNickOfShownUser(lan_nick); !shown.empty()) return shown;
    const auto found = Partners.find(lan_nick);
    return found == Partners.end() ? std::string() : found->second;
}

void Reap() {
    std::erase_if(Retiring, [](const PuppetLink& link) {
        if (!link.ended->IsSet()) return false;
        Renumbered.erase(link.delivers_as);
        return true;
    });
}

void ShowPuppetEvents(void* data);

struct PuppetBatch {
    int puppet;
    const IrcEvent* events;
    int count;
};

void Connect(const PuppetOrder& order, bool reuse = true) {
    // A user back before their last connection quit: it goes on (Carry resumes it).
    const auto retiring = std::find_if(Retiring.begin(), Retiring.end(), [&](const PuppetLink& l) {
        return l.realname == order.text && !l.ended->IsSet();
    });
    if (reuse && retiring != Retiring.end()) {
        PuppetLink link = std::move(*retiring);
        Retiring.erase(retiring);
        link.resuming = true;
        link.connection->SetNick(order.nick);
        Links[order.puppet] = std::move(link);
        return;
    }
    IrcConnectionConfig config;
    config.url = Url;
    config.nick = order.nick;
    config.user = kPuppetUser;
    config.realname = order.text;
    config.deliver = [id = order.puppet](const IrcEvent* events, int count) {
        PuppetBatch batch{id, events, count};
        RunFromConnection(ShowPuppetEvents, &batch);
    };
    PuppetLink link;
    link.delivers_as = order.puppet;
    link.realname = order.text;
    link.ended = std::make_unique<WinSignal>();
    config.ended = [signal = link.ended.get()] { signal->Set(); };
    link.connection = std::make_unique<IrcConnection>(std::move(config));
    Links[order.puppet] = std::move(link);
}

void Carry(std::vector<PuppetOrder> orders) {
    std::vector<PuppetOrder> made;
    for (PuppetOrder& order : orders) {
        const auto link = Links.find(order.puppet);
        IrcConnection* connection = link == Links.end() ? nullptr : link->second.connection.get();
        switch (order.kind) {
            case PuppetOrder::Kind::Connect:
                Connect(order);
                made.push_back(order);
                break;
            case PuppetOrder::Kind::Greeting:
                if (connection) connection->SetGreeting(order.lines);
                break;
            case PuppetOrder::Kind::Send:
                if (connection)
                    for (const IrcMessage& line : order.lines) connection->Send(line);
                break;
            case PuppetOrder::Kind::Want:
                if (connection) connection->SetNick(order.nick);
                break;
            case PuppetOrder::Kind::Quit:
                if (!connection) break;
                // Its user's last lines first; but the bridge's own end waits for nobody.
                connection->Stop(order.text, !Ending);
                if (link->second.started) Retiring.push_back(std::move(link->second));
                Links.erase(link);
                break;
            case PuppetOrder::Kind::Relay:
                if (Bridge.connection)
                    for (const IrcMessage& line : order.lines) Bridge.connection->Send(line);
                break;
            case PuppetOrder::Kind::Note: {
                std::string text;
                Utf8ToCp866(order.text, text);
                AppendTranscript(text.c_str());
                break;
            }
        }
    }
    // Started (or resumed) once their greetings are set, so that the first registration says
    // them.
    for (const PuppetOrder& order : made) {
        auto link = Links.find(order.puppet);
        if (link == Links.end()) continue;  // told to quit already
        if (std::exchange(link->second.resuming, false)) {
            if (link->second.connection->Resume()) {
                Renumbered[link->second.delivers_as] = order.puppet;
                continue;
            }
            // It quit meanwhile: a connection of its own, greeted as the table said.
            Retiring.push_back(std::move(link->second));
            Links.erase(link);
            Connect(order, false);
            link = Links.find(order.puppet);
            for (const PuppetOrder& greeting : orders)
                if (greeting.kind == PuppetOrder::Kind::Greeting && greeting.puppet == order.puppet)
                    link->second.connection->SetGreeting(greeting.lines);
        }
        link->second.started = link->second.connection->Start();
        if (!link->second.started) {
            AppendTranscript("IRC: a LAN user's connection cannot be made: no thread for it");
            Links.erase(link);
        }
    }
}

// Before each look at the table: what the bridge's own connection knows now.
bool Ready() {
    if (!Table) return false;
    Reap();
    Table->SetServer(Bridge.info);
    Table->SetBridgeNick(Bridge.own_nick);
    Table->SetPassive(!Relays());
    return true;
}

// A PRIVMSG from an IRC user to puppet `id` becomes that user's private line to the LAN user.
void TakePrivateLine(int id, const IrcMessage& m) {
    const std::string* lan_user = Table->LanNickOf(id);
    const std::string* puppet_nick = Table->IrcNickOf(id);
    if (!lan_user || !puppet_nick || m.params.size() < 2 ||
        !IrcSameNick(m.params[0], *puppet_nick, Bridge.info.casemapping) ||
        m.source.find('!') == std::string::npos)
        return;
    const std::string sender(IrcSourceNick(m.source));
    if (Table->IsPuppet(sender) || IrcSameNick(sender, Bridge.own_nick, Bridge.info.casemapping))
        return;
    std::string action;
    const bool is_action = ParseIrcAction(m.params[1], action);
    if (!is_action && !m.params[1].empty() && m.params[1][0] == '\x01') return;  // other CTCP
    const std::string text = IrcTextToLan(is_action ? action : m.params[1]);
    if (text.empty()) return;

    std::string partner = LanNickOfIrcUser(sender);
    for (const auto& [lan, irc] : Partners)
        if (partner.empty() && IrcSameNick(irc, sender, Bridge.info.casemapping)) partner = lan;
    if (partner.empty()) {
        partner = LanNickForIrcUser(sender, "", [](const std::string& nick) {
            return nick == OwnNick || Users.Find(nick) != nullptr || IsShownIrcUser(nick) ||
                   Partners.count(nick) != 0;
        });
        if (Partners.size() >= kMostPartners) Partners.clear();
        Partners[partner] = sender;
    }
    // The LAN user's program opens the conversation as when a LAN peer opens it.
    if (Talks.size() >= kMostTalks) Talks.clear();
    if (Talks.emplace(*lan_user, partner).second)
        SendPrivateOpen(partner.c_str(), lan_user->c_str(), '0');
    if (is_action)
        SendPrivateAction(partner.c_str(), lan_user->c_str(), text.c_str());
    else
        SendPrivateText(partner.c_str(), lan_user->c_str(), text.c_str());
}

void ShowPuppetEvents(void* data) {
    auto* batch = static_cast<PuppetBatch*>(data);
    if (!Ready()) return;
    if (const auto now = Renumbered.find(batch->puppet); now != Renumbered.end())
        batch->puppet = now->second;
    for (int i = 0; i < batch->count; ++i) {
        const IrcEvent& e = batch->events[i];
        switch (e.kind) {
            case IrcEventKind::Registered:
                Welcomed.insert(batch->puppet);
                Table->Registered(batch->puppet, e.text);
                break;
            case IrcEventKind::Lost:
                Table->Lost(batch->puppet);
                if (!Welcomed.count(batch->puppet) && !ToldRefusal) {
                    // Servers often take only a few connections from one address.
                    ToldRefusal = true;
                    std::string text;
                    Utf8ToCp866("IRC: the server did not take a LAN user's connection (" + e.text +
                                    "); it may have to allow " + std::to_string(Puppets + 1) +
                                    " connections from this address, or IRCPUPPETS be lower",
                                text);
                    AppendTranscript(text.c_str());
                }
                break;
            case IrcEventKind::Message:
                Table->Received(batch->puppet, e.message);
                if (e.message.verb == "PRIVMSG") TakePrivateLine(batch->puppet, e.message);
                break;
            case IrcEventKind::Dropped: {
                std::string text;
                Utf8ToCp866(IrcEventReport(e, ""), text);
                AppendTranscript(text.c_str());
                break;
            }
            default:
                break;  // each connection's comings and goings would be many lines
        }
    }
    Carry(Table->TakeOrders());
}

// A LAN packet the table hears of, copied out of its record.
struct LanPacket {
    int32_t type;
    std::string from, to, channel, text, status_text;
    char mode;
};

void TakePacket(const LanPacket& p) {
    const bool from_lan = !p.from.empty() && !IsIrcUser(p.from);
    switch (p.type) {
        case PacketType::ChannelText:
        case PacketType::ChannelAction:
            if (from_lan && p.channel[0] == '#')
                Table->Line(p.from, p.channel, p.text, p.type == PacketType::ChannelAction);
            break;
        case PacketType::PrivateText:
        case PacketType::PrivateAction:
            if (const std::string irc = IrcPartner(p.to); from_lan && !irc.empty())
                Table->Private(p.from, irc, p.text, p.type == PacketType::PrivateAction);
            break;
        case PacketType::PersonalMessage:
        case PacketType::PersonalNotice:
            // No read receipt: nobody on IRC has read it yet.
            if (const std::string irc = IrcPartner(p.to); from_lan && !irc.empty())
                Table->Personal(p.from, irc, p.text);
            break;
        // The auto-answer text travels in these too: after a restart, the WhoReplies the
        // users are listed from carry their modes but no text.
        case PacketType::ReadReceipt:
            if (from_lan) Table->StatusTold(p.from, p.mode, p.status_text);
            break;
        case PacketType::InfoReply:
            if (from_lan) Table->StatusTold(p.from, 0, p.status_text);
            break;
        // A LAN user opening or closing a conversation with an IRC user has it answered as a
        // LAN peer answers, once.
        case PacketType::PrivateOpen:
            if (from_lan && Relays() && !IrcPartner(p.to).empty() && Talks.size() < kMostTalks &&
                Talks.emplace(p.from, p.to).second)
                SendPrivateOpen(p.to.c_str(), p.from.c_str(), '0');
            break;
        case PacketType::PrivateClose:
            if (from_lan && Relays() && !IrcPartner(p.to).empty() && Talks.erase({p.from, p.to}))
                SendPrivateClose(p.to.c_str(), p.from.c_str(), '0');
            break;
        default:
            break;
    }
    Table->Settle();
}

// One call of the table for what the LAN said. Until the bridge knows whether another one
// speaks for the LAN they are held, and made in order once it knows: active, the lines of
// that time reach IRC after all; passive, the table follows the users and drops the lines.
struct HeldCall {
    enum class Kind { Line, Unlisted, Other };
    std::function<void()> call;
    Kind kind = Kind::Other;
};

// The most calls held; beyond it the oldest is made at once, as by a passive bridge: its
// user is still followed, and only a line is lost (and counted).
constexpr std::size_t kMostHeld = 1000;
std::deque<HeldCall> Held;
std::size_t HeldLinesLost = 0;

void Feed(HeldCall held) {
    if (RoleDecided) {
        if (held.call)
            held.call();
        else
            Table->Settle();
        return;
    }
    // A settling after anything but a removal settles nothing.
    if (!held.call) {
        if (Held.empty() || Held.back().kind != HeldCall::Kind::Unlisted) return;
        held.call = [] { Table->Settle(); };
    }
    Held.push_back(std::move(held));
    if (Held.size() <= kMostHeld) return;
    Held.front().call();
    if (Held.front().kind == HeldCall::Kind::Line) ++HeldLinesLost;
    Held.pop_front();
}

// A settling only (an empty call, filled in by Feed when it must be held).
HeldCall Settling() {
    return {};
}

HeldCall Listing(const RosterEntry& entry) {
    return {[nick = std::string(entry.nick), mode = entry.mode] {
        if (!IsIrcUser(nick)) Table->Listed(nick, mode);
    }};
}

}  // namespace

void StartLanSide(const IrcSettings& settings) {
    Url = settings.url;
    Puppets = settings.puppets;
    Table = std::make_unique<PuppetTable>(
        [](const std::string& channel) { return IrcChannelFor(channel); }, settings.puppets);
    Table->SetPassive(true);
}

void LanSideRoleDecided() {
    if (!Table) return;  // stopped: what the bridge's connection still says changes nothing
    const bool first = !RoleDecided;
    RoleDecided = true;
    if (!Ready()) return;
    // Every user heard of meanwhile gets a puppet now, unless another bridge has them, and
    // what they said meanwhile is said on IRC.
    if (first) {
        std::deque<HeldCall> held = std::exchange(Held, {});
        for (HeldCall& h : held) h.call();
        if (HeldLinesLost && Relays())
            AppendTranscript(("IRC: " + std::to_string(HeldLinesLost) +
                              " LAN lines were not relayed: too many came before the bridge "
                              "knew whether another one carries this LAN")
                                 .c_str());
        HeldLinesLost = 0;
    }
    Carry(Table->TakeOrders());
}

void RelayLanEvent(const ChatEvent& e) {
    if (!Ready()) return;
    // Copied: the event's texts are gone by the time a held call is made.
    Feed(std::visit(event::Overloaded{
                        [](const event::Join& j) -> HeldCall {
                            return {[nick = std::string(j.nick), channel = std::string(j.channel)] {
                                if (!IsIrcUser(nick)) Table->Joined(nick, channel);
                            }};
                        },
                        [](const event::Leave& l) -> HeldCall {
                            return {[nick = std::string(l.nick), channel = std::string(l.channel)] {
                                if (!IsIrcUser(nick)) Table->Left(nick, channel);
                            }};
                        },
                        [](const event::Rename& r) -> HeldCall {
                            return {[from = std::string(r.from), to = std::string(r.to)] {
                                if (!IsIrcUser(from)) Table->Renamed(from, to);
                            }};
                        },
                        [](const event::ModeChange& m) -> HeldCall {
                            return {[nick = std::string(m.nick), mode = m.mode,
                                     text = std::string(m.status_text)] {
                                if (!IsIrcUser(nick)) Table->ModeChanged(nick, mode, text);
                            }};
                        },
                        [](const event::UserAdded& u) -> HeldCall { return Listing(*u.entry); },
                        [](const event::UserChanged& u) -> HeldCall { return Listing(*u.entry); },
                        [](const event::UserGone& u) -> HeldCall {
                            return {[nick = std::string(u.nick)] { Table->Unlisted(nick); },
                                    HeldCall::Kind::Unlisted};
                        },
                        // "/who": the list fills again with who answers, the own user aside.
                        [](const event::UsersCleared&) -> HeldCall {
                            return {[keep = std::string(OwnNick)] { Table->Cleared(keep); }};
                        },
                        [](const event::Notice& n) -> HeldCall {
                            if (n.kind == event::NoticeKind::WhoAnswered)
                                return {[] { Table->Answered(); }};
                            return Settling();
                        },
                        [](const auto&) -> HeldCall { return Settling(); },
                    },
                    e));
    Carry(Table->TakeOrders());
}

void RelayLanPacket(const PacketRecord& p) {
    if (!Ready()) return;
    LanPacket packet{p.type, p.From, p.To, p.Channel, p.Text, p.StatusText, p.Mode};
    const bool line = p.type == PacketType::ChannelText || p.type == PacketType::ChannelAction ||
                      p.type == PacketType::PrivateText || p.type == PacketType::PrivateAction ||
                      p.type == PacketType::PersonalMessage || p.type == PacketType::PersonalNotice;
    Feed(line || p.type == PacketType::ReadReceipt || p.type == PacketType::InfoReply ||
                 p.type == PacketType::PrivateOpen || p.type == PacketType::PrivateClose
             ? HeldCall{[packet = std::move(packet)] { TakePacket(packet); },
                        line ? HeldCall::Kind::Line : HeldCall::Kind::Other}
             : Settling());
    Carry(Table->TakeOrders());
}

bool IsOwnPuppet(std::string_view irc_nick) {
    return Table && Table->IsPuppet(irc_nick);
}

void StopLanSide() {
    if (!Table) return;
    Ending = true;
    Table->Stop("the LAN bridge stopped");
    Carry(Table->TakeOrders());
    for (PuppetLink& link : Retiring) link.connection->Stop();  // still sending: now it quits
    if (Bridge.connection) Bridge.connection->Stop();
    // Served meanwhile, a puppet's events find no table and reap nothing.
    std::vector<PuppetLink> ending = std::move(Retiring);
    Retiring.clear();
    Table.reset();
    for (PuppetLink& link : ending) WinWaitServing(*link.ended);
    Links.clear();
    Renumbered.clear();
    Ending = false;
    Partners.clear();
    Talks.clear();
    Welcomed.clear();
    ToldRefusal = false;
    RoleDecided = false;
    Held.clear();
    HeldLinesLost = 0;
}

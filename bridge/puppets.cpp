/*
 * Decides which LAN users get an IRC connection of their own and what those connections send. LAN
 * events such as Listed, Joined, Line and Renamed update users_; Registered, Lost and Received
 * report from the connections and update puppets_; both sides queue PuppetOrders, which TakeOrders
 * hands out. The tables are linked by User::puppet, an id where 0 means no connection, and by
 * Puppet::lan_nick. A removal reported by Unlisted is held back until the next LAN event, which
 * settles it before acting, unless that event lists the same name again.
 */
#include "bridge/puppets.h"

#include <cctype>
#include <utility>

#include "bridge/text.h"
#include "protocol/codepage.h"
#include "protocol/packet.h"

namespace {

// DND, Away and Offline are away on IRC; Available, and a mode nobody knows, are not.
bool IsAwayMode(char mode) {
    return mode == '1' || mode == '2' || mode == '3';
}

// A LAN nickname (code page 866) in UTF-8 without the control characters no IRC line holds.
std::string ShownNick(const std::string& lan_nick) {
    std::string out = Cp866ToUtf8(lan_nick);
    // The bytes of a multibyte character are 0x80 or more, so none is split. Without the cast they
    // would be negative where char is signed, and Cyrillic letters would be erased.
    std::erase_if(out, [](char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7f'; });
    return out;
}

// Away texts longer than this are cut: servers keep a few hundred bytes at most.
constexpr std::size_t kAwayBytes = 200;
constexpr int kMostNickTries = 99;
// "\x01ACTION " and the closing "\x01" around an action's text.
constexpr std::size_t kActionBytes = 9;

// Whether `nick` is `base` with a number after it (1 to 99), as a server makes a connection
// take while `base` is in use.
bool IsNumbered(std::string_view nick, const std::string& base, const IrcServerInfo& info) {
    std::size_t digits = 0;
    while (digits < 2 && digits < nick.size() &&
           std::isdigit(static_cast<unsigned char>(nick[nick.size() - 1 - digits])))
        ++digits;
    // Both lengths are tried, as the base may itself end in a digit: "bob12" is "bob1" with 2 or
    // "bob" with 12. Rebuilding the name with IrcNickWithSuffix also matches a base that was cut
    // to make room for its number.
    for (std::size_t d = 1; d <= digits; ++d) {
        const int n = std::stoi(std::string(nick.substr(nick.size() - d)));
        if (n > 0 && IrcSameNick(nick, IrcNickWithSuffix(base, n, info), info.casemapping))
            return true;
    }
    return false;
}

}  // namespace

PuppetTable::PuppetTable(std::function<std::string(const std::string&)> channel_for, int most)
    : channel_for_(std::move(channel_for)), most_(most) {}

// An empty result means the channel cannot be carried: Enter refuses it, Greet skips it and Speak
// sends nothing.
std::string PuppetTable::IrcChannel(const std::string& lan_channel) const {
    std::string irc = channel_for_(lan_channel);
    // A comma would make a JOIN of two channels, a blank or a control character no line.
    for (const char c : irc)
        if (c == ',' || static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return {};
    return irc;
}

PuppetTable::User* PuppetTable::Find(const std::string& nick) {
    const auto found = users_.find(nick);
    return found == users_.end() ? nullptr : &found->second;
}

// Finds or adds a user and takes off the mark that Cleared set. A new user starts in #Main. Null
// comes back for an empty nickname or a full table, so callers have to check.
PuppetTable::User* PuppetTable::Seen(const std::string& nick) {
    if (User* user = Find(nick)) {
        user->unconfirmed = false;
        return user;
    }
    if (nick.empty() || users_.size() >= kMostPuppetUsers) return nullptr;
    User& user = users_[nick];
    user.channels.insert("#Main");
    return &user;
}

// Follows info_, so the same LAN nickname can give another result when the server's limit changes;
// Registered compares again for that reason.
std::string PuppetTable::BaseNick(const std::string& lan_nick) const {
    return IrcNickFor(Cp866ToUtf8(lan_nick), info_);
}

IrcMessage PuppetTable::Away(const User& user) const {
    // AWAY without a parameter ends the away state on IRC, so an away user needs some text: the
    // mode's name steps in when the status text yields none.
    if (!IsAwayMode(user.mode)) return {{}, "", "AWAY", {}};
    const std::vector<std::string> text = LanTextToIrc(user.status_text, kAwayBytes);
    return {{}, "", "AWAY", {text.empty() ? std::string(ModeName(user.mode)) : text.front()}};
}

// Queues the full set of lines for the user's present channels and away state, not a change to
// them. Enter, Left, ModeChanged and a KICK therefore call it again, while the change itself goes
// out through Say.
void PuppetTable::Greet(int id, const User& user) {
    PuppetOrder order{.kind = PuppetOrder::Kind::Greeting, .puppet = id};
    for (const std::string& channel : user.channels)
        if (std::string irc = IrcChannel(channel); !irc.empty())
            order.lines.push_back({{}, "", "JOIN", {irc}});
    if (IsAwayMode(user.mode)) order.lines.push_back(Away(user));
    orders_.push_back(std::move(order));
}

void PuppetTable::Say(int id, std::vector<IrcMessage> lines) {
    if (lines.empty()) return;
    orders_.push_back({.kind = PuppetOrder::Kind::Send, .puppet = id, .lines = std::move(lines)});
}

// A user over the limit stays in the table without a connection, and Speak relays its lines. Later
// events call this again, so the user can still take a place that has become free.
void PuppetTable::Animate(const std::string& nick, User& user) {
    if (user.puppet || passive_) return;
    if (static_cast<int>(puppets_.size()) >= most_) {
        if (!told_cap_)
            orders_.push_back({.kind = PuppetOrder::Kind::Note,
                               .text = "IRC: " + std::to_string(most_) +
                                       " LAN users have IRC connections of their own, as many "
                                       "as IRCPUPPETS allows; the lines of further ones go "
                                       "through the bridge's own as \"<nick> text\""});
        told_cap_ = true;
        return;
    }
    const int id = next_id_++;
    Puppet& puppet = puppets_[id];
    puppet.lan_nick = nick;
    puppet.connected_as = BaseNick(nick);
    user.puppet = id;
    orders_.push_back({.kind = PuppetOrder::Kind::Connect,
                       .puppet = id,
                       .nick = puppet.connected_as,
                       .text = PuppetRealName(ShownNick(nick))});
    Greet(id, user);
}

// Erasing the puppet makes its id unknown, so a late Registered, Lost or Received for it returns
// without effect.
void PuppetTable::Quit(User& user, const std::string& text) {
    if (!user.puppet) return;
    orders_.push_back({.kind = PuppetOrder::Kind::Quit, .puppet = user.puppet, .text = text});
    puppets_.erase(user.puppet);
    user.puppet = 0;
}

void PuppetTable::Leave(const std::string& nick) {
    const auto found = users_.find(nick);
    if (found == users_.end()) return;
    Quit(found->second, "left the chat");
    users_.erase(found);
}

void PuppetTable::WantNick(int id, Puppet& puppet, std::string nick) {
    puppet.wanted = std::move(nick);
    Say(id, {{{}, "", "NICK", {puppet.wanted}}});
}

// Records the new base and queues a Want order only. The NICK line is WantNick's, and callers
// decide separately whether it is needed.
void PuppetTable::Rebase(int id, Puppet& puppet, const std::string& base) {
    puppet.connected_as = base;
    orders_.push_back({.kind = PuppetOrder::Kind::Want, .puppet = id, .nick = base});
}

void PuppetTable::Settle() {
    if (!unlisted_) return;
    const std::string nick = std::move(*unlisted_);
    unlisted_.reset();
    Leave(nick);
}

// Starts a fresh user list: users other than `keep` count as unconfirmed until Seen meets them
// again, and Answered removes those still marked. Connections thus outlive a refresh of the list.
void PuppetTable::Cleared(const std::string& keep) {
    Settle();
    for (auto& [nick, user] : users_) user.unconfirmed = nick != keep;
}

void PuppetTable::Answered() {
    Settle();
    // The names are gathered first because Leave erases from users_, which must not happen inside
    // a loop over it.
    std::vector<std::string> gone;
    for (const auto& [nick, user] : users_)
        if (user.unconfirmed) gone.push_back(nick);
    for (const std::string& nick : gone) Leave(nick);
}

void PuppetTable::Listed(const std::string& nick, char mode) {
    // A removal followed by a listing of the same name is an update: forgetting the held-back name
    // before Settle keeps the user and its connection.
    if (unlisted_ == nick) unlisted_.reset();
    Settle();
    User* user = Seen(nick);
    if (!user) return;
    // Done before Animate, so that the greeting of a new connection already reflects the mode.
    if (user->mode != mode) ModeChanged(nick, mode, user->status_text);
    Animate(nick, *user);
}

void PuppetTable::Unlisted(const std::string& nick) {
    Settle();
    unlisted_ = nick;
}

void PuppetTable::Joined(const std::string& nick, const std::string& channel) {
    Settle();
    Enter(nick, channel);
}

// Makes sure the user is in the channel, or returns null when its line cannot be carried there.
// The channel is inserted before Animate, so a new connection's first greeting includes it; one
// already registered gets a JOIN as well.
PuppetTable::User* PuppetTable::Enter(const std::string& nick, const std::string& channel) {
    User* user = Seen(nick);
    if (!user || IrcChannel(channel).empty()) return nullptr;
    if (!user->channels.count(channel)) {
        // A LAN program has so many conversations at most: more is no LAN user's.
        if (user->channels.size() >= kMostUserChannels) return nullptr;
        user->channels.insert(channel);
        if (user->puppet) {
            Greet(user->puppet, *user);
            if (puppets_[user->puppet].registered)
                Say(user->puppet, {{{}, "", "JOIN", {IrcChannel(channel)}}});
        }
    }
    Animate(nick, *user);
    return user;
}

void PuppetTable::Left(const std::string& nick, const std::string& channel) {
    Settle();
    // Leaving #Main is leaving the chat, so the connection quits instead of parting from one
    // channel.
    if (channel == "#Main") return Leave(nick);
    User* user = Find(nick);
    if (!user || !user->channels.erase(channel) || !user->puppet) return;
    Greet(user->puppet, *user);
    if (puppets_[user->puppet].registered)
        Say(user->puppet, {{{}, "", "PART", {IrcChannel(channel)}}});
}

void PuppetTable::Renamed(const std::string& from, const std::string& to) {
    Settle();
    const auto found = users_.find(from);
    // Equal names must stop here, or Leave(to) would remove the very user being renamed.
    if (from == to || to.empty() || found == users_.end()) return;
    // Renamed onto a nickname the table has: that one is gone, as the user list has it.
    Leave(to);
    User user = std::move(users_.find(from)->second);
    users_.erase(from);
    const int id = user.puppet;
    // The puppet id moves along with the user, so the connection survives the rename.
    users_[to] = std::move(user);
    if (!id) return;
    Puppet& puppet = puppets_[id];
    puppet.lan_nick = to;
    puppet.suffix = 0;
    // Until the server has taken it, its registration follows the new name (Registered).
    if (!puppet.registered) return;
    const std::string base = BaseNick(to);
    // This comparison is exact, the next one follows the server's case mapping: going from "bob"
    // to "Bob" changes the base but sends no NICK.
    if (base != puppet.connected_as) Rebase(id, puppet, base);
    if (!IrcSameNick(base, puppet.irc_nick, info_.casemapping)) WantNick(id, puppet, base);
}

void PuppetTable::ModeChanged(const std::string& nick, char mode, const std::string& status_text) {
    Settle();
    User* user = Find(nick);
    if (!user) return;
    const bool was_away = IsAwayMode(user->mode);
    // Compared before the fields are overwritten. Listed passes the user's own status_text here,
    // which then counts as unchanged.
    const bool text_changed = user->status_text != status_text;
    user->mode = mode;
    user->status_text = status_text;
    const bool away = IsAwayMode(mode);
    // Mode and text are stored even without a connection, since Greet reads them when one starts.
    // A new text from a user who is not away sends nothing.
    if (!user->puppet || (away == was_away && (!away || !text_changed))) return;
    Greet(user->puppet, *user);
    if (puppets_[user->puppet].registered) Say(user->puppet, {Away(*user)});
}

void PuppetTable::StatusTold(const std::string& nick, char mode, const std::string& status_text) {
    Settle();
    const User* user = Find(nick);
    if (!user) return;
    // Zero, unlike the character '0', carries no mode: the text is taken only for a user already
    // away, whose mode stays.
    if (mode == 0) {
        if (!IsAwayMode(user->mode)) return;
        mode = user->mode;
    } else if (mode < '0' || mode > '3') {
        return;  // no mode a program has
    }
    ModeChanged(nick, mode, status_text);
}

std::vector<IrcMessage> PuppetTable::Carry(const std::string& verb, const std::string& target,
                                           const std::string& sender, const std::string& text,
                                           bool action, std::string_view mark,
                                           const std::string& relay_prefix) const {
    // A CTCP ACTION sent by the bridge's own connection would show the bridge as the one acting,
    // so a relayed action stays plain text after the "* nick " prefix from Speak.
    const bool as_action = action && relay_prefix.empty();
    std::size_t room = IrcTextRoom(sender, std::string("~") + kPuppetUser, "", target);
    // Each piece repeats the mark and prefix, so their bytes come off the room of each line: 400
    // with the prefix "<bob> " leaves 394. At least 4 remain, the length of the longest UTF-8
    // character.
    const std::size_t taken = mark.size() + relay_prefix.size() + (as_action ? kActionBytes : 0);
    room = room > taken + 4 ? room - taken : 4;
    std::vector<IrcMessage> lines;
    for (const std::string& piece : LanTextToIrc(text, room)) {
        std::string body = std::string(mark) + relay_prefix + piece;
        if (as_action) body = IrcAction(body);
        lines.push_back({{}, "", verb, {target, std::move(body)}});
    }
    return lines;
}

void PuppetTable::Speak(const std::string& nick, User& user, const std::string& verb,
                        const std::string& target, const std::string& text, bool action,
                        std::string_view mark) {
    if (passive_ || target.empty()) return;
    if (user.puppet) {
        const Puppet& puppet = puppets_[user.puppet];
        // Servers put the sender's nickname before a line they pass on, so its length limits the
        // text. Until registration connected_as is the best guess.
        const std::string& sender = puppet.registered ? puppet.irc_nick : puppet.connected_as;
        Say(user.puppet, Carry(verb, target, sender, text, action, mark, ""));
        return;
    }
    const std::string utf8 = ShownNick(nick);
    std::vector<IrcMessage> lines = Carry(verb, target, bridge_nick_, text, action, mark,
                                          action ? "* " + utf8 + " " : "<" + utf8 + "> ");
    if (!lines.empty())
        orders_.push_back({.kind = PuppetOrder::Kind::Relay, .lines = std::move(lines)});
}

void PuppetTable::Line(const std::string& nick, const std::string& channel, const std::string& text,
                       bool action) {
    Settle();
    // Enter may start a connection, and its Connect and greeting orders then stand ahead of this
    // line.
    if (User* user = Enter(nick, channel))
        Speak(nick, *user, "PRIVMSG", IrcChannel(channel), text, action, "");
}

void PuppetTable::Private(const std::string& nick, const std::string& irc_nick,
                          const std::string& text, bool action) {
    Settle();
    // Seen rather than Enter: a private message tells nothing about the user's channels.
    User* user = Seen(nick);
    if (!user) return;
    Animate(nick, *user);
    Speak(nick, *user, "PRIVMSG", irc_nick, text, action, "");
}

void PuppetTable::Personal(const std::string& nick, const std::string& irc_nick,
                           const std::string& text) {
    Settle();
    User* user = Seen(nick);
    if (!user) return;
    Animate(nick, *user);
    Speak(nick, *user, "NOTICE", irc_nick, text, false, kPersonalMessageMark);
}

void PuppetTable::SetPassive(bool passive) {
    if (passive == passive_) return;
    // Settled under the old state, so a held-back user leaves with the usual text when turning
    // passive and is not connected again when turning active.
    Settle();
    passive_ = passive;
    for (auto& [nick, user] : users_) {
        if (passive)
            Quit(user, "another bridge carries this LAN");
        else
            Animate(nick, user);
    }
}

void PuppetTable::Stop(const std::string& text) {
    // The held-back name needs no settling, as the loop below ends its connection too. Setting
    // passive_ keeps later events from starting new ones.
    unlisted_.reset();
    passive_ = true;
    for (auto& [nick, user] : users_) Quit(user, text);
}

void PuppetTable::Registered(int id, const std::string& irc_nick) {
    const auto found = puppets_.find(id);
    if (found == puppets_.end()) return;
    Puppet& puppet = found->second;
    puppet.registered = true;
    puppet.irc_nick = irc_nick;
    puppet.wanted.clear();
    // The nickname it registered with stands, and so does a number the server made it take
    // (its connection takes the name back once it is freed), unless its user was renamed
    // meanwhile, or the server allows a longer one than was assumed.
    const std::string base = BaseNick(puppet.lan_nick);
    if (base != puppet.connected_as) Rebase(id, puppet, base);
    // With base "bob", a connection registered as "bob2" is left alone, while one registered as
    // "guest" asks for "bob".
    if (IrcSameNick(base, irc_nick, info_.casemapping) || IsNumbered(irc_nick, base, info_)) return;
    puppet.suffix = 0;
    WantNick(id, puppet, base);
}

// The entry stays under its id, so the connection can register again. Until then changes reach it
// through greetings, and IrcNickOf gives connected_as.
void PuppetTable::Lost(int id) {
    const auto found = puppets_.find(id);
    if (found == puppets_.end()) return;
    found->second.registered = false;
    found->second.wanted.clear();
}

void PuppetTable::Received(int id, const IrcMessage& m) {
    const auto found = puppets_.find(id);
    if (found == puppets_.end()) return;
    Puppet& puppet = found->second;
    if (m.verb == "NICK" && !m.params.empty() &&
        IrcSameNick(m.source.substr(0, m.source.find('!')), puppet.irc_nick, info_.casemapping)) {
        // Any change of its own nickname is followed, whether asked for here or made by the
        // server.
        puppet.irc_nick = m.params[0];
        if (IrcSameNick(puppet.wanted, puppet.irc_nick, info_.casemapping)) puppet.wanted.clear();
        return;
    }
    if (m.verb == "KICK" && m.params.size() >= 2 &&
        IrcSameNick(m.params[1], puppet.irc_nick, info_.casemapping)) {
        // Out of that channel until its user is seen there again.
        User* user = Find(puppet.lan_nick);
        if (!user) return;
        std::erase_if(user->channels, [&](const std::string& channel) {
            return IrcSameNick(IrcChannel(channel), m.params[0], info_.casemapping);
        });
        // The channel is gone from the user's set, so the next line there makes Enter add it and
        // send a new JOIN.
        Greet(id, *user);
        return;
    }
    // A refusal of the nickname it asked for: not of one its connection asked for itself.
    const bool refused = (m.verb == "433" || m.verb == "432" || m.verb == "436") &&
                         m.params.size() >= 2 &&
                         IrcSameNick(m.params[1], puppet.wanted, info_.casemapping);
    if (!refused || !puppet.registered || puppet.wanted.empty()) return;
    if (++puppet.suffix > kMostNickTries) {
        puppet.wanted.clear();  // it keeps the nickname it has
        return;
    }
    // The number goes on the base, not on the refused name: after "bob" come "bob1" and "bob2",
    // not "bob12".
    WantNick(id, puppet, IrcNickWithSuffix(BaseNick(puppet.lan_nick), puppet.suffix, info_));
}

// Orders leave in the sequence they were queued, and the queue is empty afterwards, so none is
// handed out twice.
std::vector<PuppetOrder> PuppetTable::TakeOrders() {
    return std::exchange(orders_, {});
}

bool PuppetTable::IsPuppet(std::string_view irc_nick) const {
    const IrcCasemapping fold = info_.casemapping;
    for (const auto& [id, puppet] : puppets_) {
        if (puppet.registered) {
            // The wanted name counts too, as the server may have granted it before its NICK line
            // arrives here.
            if (IrcSameNick(irc_nick, puppet.irc_nick, fold) ||
                (!puppet.wanted.empty() && IrcSameNick(irc_nick, puppet.wanted, fold)))
                return true;
            continue;
        }
        // Before the server has taken it, it may register with a number after its name;
        // the server tells its NICKLEN only after that, so the usual 9 holds for the number.
        IrcServerInfo before;
        before.casemapping = fold;
        if (IrcSameNick(irc_nick, puppet.connected_as, fold) ||
            IsNumbered(irc_nick, puppet.connected_as, before))
            return true;
    }
    return false;
}

// The pointer leads into the table: it must not be kept past a call that may remove the puppet,
// and Renamed changes the text behind it.
const std::string* PuppetTable::LanNickOf(int id) const {
    const auto found = puppets_.find(id);
    return found == puppets_.end() ? nullptr : &found->second.lan_nick;
}

const std::string* PuppetTable::IrcNickOf(int id) const {
    const auto found = puppets_.find(id);
    if (found == puppets_.end()) return nullptr;
    return found->second.registered ? &found->second.irc_nick : &found->second.connected_as;
}

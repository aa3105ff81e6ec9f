/*
 * Mirrors the users of the followed IRC channels onto the LAN and carries the main channel's topic
 * both ways. Follow must register a channel before Apply does anything with its messages; Apply
 * then updates users_ and channels_ and returns the joins, lines, renames and leaves that result.
 * A user whose real name is still awaited is not shown, and its lines sit in held_, with later
 * acts queued behind them so the LAN sees everything in order. TakeQuestions yields the WHOIS and
 * WHO lines that fetch missing names and away texts, while Expire ends waits that last too long.
 * The free functions at the top map channel names and judge whether another bridge already serves
 * this LAN.
 */
#include "bridge/irc_users.h"

#include <algorithm>
#include <cstdint>

#include "bridge/text.h"
#include "protocol/codepage.h"

namespace {

// A LAN channel slot holds 31 bytes: '#' and 30 of the name.
constexpr std::size_t kLanChannelNameBytes = 30;
// Information requests waiting for their WHOIS, and who asked each.
constexpr std::size_t kMostWhois = 64;
// A further asker of the same user gets no sheet, while the WHOIS itself goes on for the first
// eight.
constexpr std::size_t kMostAskers = 8;

std::string LanText(std::string_view utf8) {
    return IrcTextToLan(utf8);
}

// Whether `irc_nick` is the IRC form of LAN nickname `utf8`: as it is, or cut with a number
// after it, as a puppet takes it on a clash. Anything else is a rename of its LAN user.
bool IsIrcFormOf(std::string_view irc_nick, std::string_view utf8, const IrcServerInfo& info) {
    // Both sides are folded with the server's casemapping, so a difference of case alone does not
    // count as a rename.
    const std::string base = IrcFoldCase(IrcNickFor(utf8, info), info.casemapping);
    const std::string nick = IrcFoldCase(irc_nick, info.casemapping);
    if (nick == base) return true;
    // Walks back over the trailing digits. With the nickname "bob12" and the base "bobby",
    // `digits` stops at 3 and "bob" is compared with the first three bytes of "bobby": a match.
    std::size_t digits = nick.size();
    while (digits > 0 && nick[digits - 1] >= '0' && nick[digits - 1] <= '9') --digits;
    // A nickname of digits alone ends with `digits` at 0 and one without a number ends with it at
    // the full size; neither can be a cut form.
    return digits > 0 && digits < nick.size() && base.compare(0, digits, nick, 0, digits) == 0;
}

}  // namespace

// With "#chat" as the main channel, "#chat" gives "#Main" and "#chat-games" gives "#games". Any
// other channel gives an empty string, which callers take as having no place on the LAN.
std::string LanChannelForIrc(std::string_view irc_channel, std::string_view main_channel,
                             IrcCasemapping casemapping) {
    if (IrcSameNick(irc_channel, main_channel, casemapping)) return "#Main";
    const std::size_t prefix = main_channel.size() + 1;
    // The size test comes first because the next one indexes the byte after the main name. It also
    // refuses "#chat-", which would leave an empty LAN name.
    if (irc_channel.size() <= prefix || irc_channel[main_channel.size()] != '-' ||
        !IrcSameNick(irc_channel.substr(0, main_channel.size()), main_channel, casemapping))
        return {};
    const std::string_view utf8 = irc_channel.substr(prefix);
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    // The limit applies to the converted name: 20 Cyrillic letters take 40 bytes in UTF-8 but 20
    // in CP866, so they fit. "Main" is refused because "#Main" already stands for the main
    // channel, and two IRC channels would otherwise share one LAN channel.
    std::string name;
    Utf8ToCp866(utf8, name);
    if (name.size() > kLanChannelNameBytes || name == "Main") return {};
    return "#" + name;
}

// The way back from LanChannelForIrc: "#games" becomes "#chat-games" under the main channel
// "#chat". An empty result means that the LAN channel has no IRC counterpart.
std::string IrcChannelForLan(std::string_view lan_channel, std::string_view main_channel) {
    if (lan_channel == "#Main") return std::string(main_channel);
    if (lan_channel.size() < 2 || lan_channel[0] != '#') return {};
    // What an IRC channel name cannot hold.
    for (const char c : lan_channel)
        if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == ',' || c == 0x7f) return {};
    return std::string(main_channel) + "-" + Cp866ToUtf8(lan_channel.substr(1));
}

// Weighs how many LAN users another bridge already has as puppets on IRC. LAN users who are
// themselves plain IRC users are left out of the count, since they say nothing about which bridge
// carries the LAN.
bool OtherBridgeSpeaksForLan(const std::vector<std::string>& lan_users,
                             const std::vector<std::string>& other_puppets,
                             const std::vector<std::string>& plain_irc_users) {
    const std::set<std::string> puppets(other_puppets.begin(), other_puppets.end());
    const std::set<std::string> plain(plain_irc_users.begin(), plain_irc_users.end());
    std::size_t matched = 0;
    std::size_t counted = 0;
    for (const std::string& nick : lan_users) {
        // A nickname found in both lists counts as a puppet, because this test comes first.
        if (puppets.count(nick)) {
            ++matched;
            ++counted;
        } else if (!plain.count(nick)) {
            ++counted;
        }
    }
    // Half is enough. Of five LAN users with two puppets and one plain IRC user, four are counted
    // and 2 * 2 >= 4 holds; with one puppet, 2 >= 4 does not. Without `matched > 0` an empty LAN
    // would pass as 0 >= 0.
    return matched > 0 && 2 * matched >= counted;
}

// Stays Undecided until the channel's users are listed and the LAN has been heard, because a
// verdict on half the lists would come from missing names and not from missing puppets.
BridgeRole DecideBridgeRole(bool channel_listed, bool lan_heard,
                            const std::vector<std::string>& lan_users,
                            const std::vector<std::string>& other_puppets,
                            const std::vector<std::string>& plain_irc_users) {
    if (!channel_listed || !lan_heard) return BridgeRole::Undecided;
    return OtherBridgeSpeaksForLan(lan_users, other_puppets, plain_irc_users) ? BridgeRole::Passive
                                                                              : BridgeRole::Active;
}

IrcLanUsers::IrcLanUsers(std::string main_channel, std::string own_nick)
    : main_(std::move(main_channel)), own_(std::move(own_nick)) {}

// own_ follows the bridge's nickname, as Apply updates it on each NICK of its own.
bool IrcLanUsers::IsOwn(std::string_view nick, const IrcServerInfo& info) const {
    return IrcSameNick(nick, own_, info.casemapping);
}

// Recognises a puppet left over from an earlier connection: it has a puppet's real name and comes
// from the bridge's own host. The answer is no until own_host_ is learnt from the bridge's own
// JOIN or its WHO line.
bool IrcLanUsers::IsOwnGhost(const User& u) const {
    std::string utf8;
    return !own_host_.empty() && u.host == own_host_ && u.real_known &&
           PuppetNickFromRealName(u.realname, utf8);
}

IrcLanUsers::User* IrcLanUsers::Find(std::string_view irc_nick, const IrcServerInfo& info) {
    const auto it = users_.find(IrcFoldCase(irc_nick, info.casemapping));
    return it == users_.end() ? nullptr : &it->second;
}

// Reads and resets in one go, so each user left out is reported once. The sum covers those refused
// here and those that the channels refused themselves.
std::size_t IrcLanUsers::TakeLeftOut() {
    std::size_t n = left_out_;
    left_out_ = 0;
    for (auto& [name, channel] : channels_) n += channel.TakeLeftOut();
    return n;
}

// Calling it again for a followed channel keeps its users and just asks for the WHO again.
IrcUsersOutput IrcLanUsers::Follow(std::string_view irc_channel, const IrcServerInfo& info) {
    IrcUsersOutput out;
    const std::string folded = IrcFoldCase(irc_channel, info.casemapping);
    if (!channels_.count(folded)) {
        channels_.emplace(folded, IrcChannelUsers(std::string(irc_channel), own_));
        channel_names_[folded] = std::string(irc_channel);
    }
    // While the channel is in listing_, users named by its 353 wait for their WHO line instead of
    // being left unasked. The mark goes when the WHO ends with 315.
    listing_.insert(folded);
    out.irc.push_back({{}, "", "WHO", {std::string(irc_channel)}});
    return out;
}

// The replies come back through Who, which picks up changes of away state, server and real name
// for users already known.
std::vector<IrcMessage> IrcLanUsers::Refresh() const {
    std::vector<IrcMessage> whos;
    for (const auto& [folded, name] : channel_names_) whos.push_back({{}, "", "WHO", {name}});
    return whos;
}

// Does nothing for a user not shown or already in the channel, so callers may repeat it freely.
// shown_in is the record of what the LAN was told, and each later leave is derived from it.
void IrcLanUsers::JoinShown(User& u, const std::string& folded, const IrcUsersHooks& hooks,
                            IrcUsersOutput& out) {
    if (!u.shown || u.shown_in.count(folded)) return;
    const std::string lan_channel = hooks.lan_channel(channel_names_[folded]);
    // With no LAN channel there is no entry in shown_in either, so neither lines nor a leave will
    // be sent for it.
    if (lan_channel.empty()) return;
    u.shown_in.insert(folded);
    LanAct a;
    a.kind = LanAct::Join;
    a.channel = lan_channel;
    a.nick = u.lan_nick;
    a.mode = u.away ? '2' : '0';
    Emit(std::move(a), out);
}

// Works out the LAN nickname without storing it. Show and FollowName store the result and must
// keep by_lan_ in step with it.
std::string IrcLanUsers::LanNickFor(const User& u, const IrcServerInfo& info,
                                    const IrcUsersHooks& hooks) const {
    const std::string key = IrcFoldCase(u.nick, info.casemapping);
    const auto taken = [&](const std::string& cp866) {
        if (const auto it = by_lan_.find(cp866); it != by_lan_.end() && it->second != key)
            return true;  // another IRC user shown here
        // The user's present LAN nickname is exempt from the hook: it is in use on the LAN by this
        // very user, and would otherwise look like a clash with itself.
        return !(u.shown && cp866 == u.lan_nick) && hooks.lan_nick_taken(cp866);
    };
    // A puppet's real name keeps the LAN nickname it was made with: while its IRC nickname is
    // that name's IRC form, that is its name; renamed to another, its LAN user has renamed,
    // and only the new IRC nickname tells to what.
    std::string utf8;
    // If the real name holds "Ivan", the nicknames "Ivan" and "Ivan2" keep it. After a rename to
    // "Petr" an empty real name is passed on, so the LAN nickname comes from "Petr". A real name
    // that is not a puppet's is passed as it is.
    const bool holds = !PuppetNickFromRealName(u.realname, utf8) || IsIrcFormOf(u.nick, utf8, info);
    return LanNickForIrcUser(u.nick, holds ? u.realname : std::string(), taken);
}

// Puts a user on the LAN in all its channels. It returns at once for one already shown, hidden or
// waiting, so it can be called whenever something about the user has changed.
void IrcLanUsers::Show(User& u, const IrcServerInfo& info, const IrcUsersHooks& hooks,
                       IrcUsersOutput& out) {
    if (quiet_ || u.shown || u.hidden || u.waiting) return;
    if (hooks.own_puppet(u.nick) || (u.real_known && u.realname == hooks.own_realname) ||
        IsOwnGhost(u)) {
        // The mark stays with the user, so later calls stop at the first test and the bridge's own
        // puppets are not sent back to the LAN they came from.
        u.hidden = true;
        return;
    }
    u.lan_nick = LanNickFor(u, info, hooks);
    by_lan_[u.lan_nick] = IrcFoldCase(u.nick, info.casemapping);
    // Must be set before the joins, as JoinShown ignores a user that is not shown.
    u.shown = true;
    for (const std::string& folded : u.channels) JoinShown(u, folded, hooks, out);
    // The joins say away; only the text, where known, needs a mode change after them.
    if (!u.away || u.shown_in.empty()) return;
    if (u.text_known)
        TellAway(u, out);
    else
        WantAwayText(u, IrcFoldCase(u.nick, info.casemapping), hooks.now_ms, out);
}

// Queues a question for the user's away text. The flags in the User say whether the text is still
// wanted; away_texts_ only keeps the order of asking.
void IrcLanUsers::WantAwayText(User& u, const std::string& key, int64_t now_ms,
                               IrcUsersOutput& out) {
    if (u.text_wanted) return;
    // Frees the places of abandoned requests before the limit is checked, or they would keep new
    // ones out.
    DropUnwanted();
    if (away_texts_.size() >= kMostAwayTextsWanted) {
        // A user with away_held set has no away mode on the LAN yet, so it is sent now without a
        // text. One that joined as away needs nothing more.
        if (u.away_held) TellAway(u, out);  // too many at once: the mode without its text
        return;
    }
    u.text_wanted = true;
    u.text_asked = false;
    u.text_wanted_at = now_ms;
    if (std::find(away_texts_.begin(), away_texts_.end(), key) == away_texts_.end())
        away_texts_.push_back(key);
}

// Requests end by clearing text_wanted, and their keys stay in the list until this sweep. It also
// drops keys whose user has gone.
void IrcLanUsers::DropUnwanted() {
    std::erase_if(away_texts_, [&](const std::string& key) {
        const auto it = users_.find(key);
        return it == users_.end() || !it->second.text_wanted;
    });
}

void IrcLanUsers::TellAway(User& u, IrcUsersOutput& out) {
    // Cleared even when the user is not shown, so that no deadline stays pending for a mode that
    // cannot be sent.
    u.away_held = false;
    if (!u.shown) return;
    LanAct a;
    a.kind = LanAct::Mode;
    a.nick = u.lan_nick;
    a.mode = '2';
    a.text = u.text_known ? u.away_text : std::string();
    Emit(std::move(a), out);
}

// Leaves the key in away_texts_ on purpose: DropUnwanted removes it once text_wanted is false.
void IrcLanUsers::ForgetAwayText(User& u) {
    u.text_wanted = false;
    u.text_asked = false;
    u.away_held = false;
}

// Ends a request whether a text came or not. Reply lines that arrive when nothing is wanted fall
// out at the first test.
void IrcLanUsers::AwayTextAnswered(User& u, IrcUsersOutput& out) {
    if (!u.text_wanted) return;
    // Read before ForgetAwayText clears it. It tells apart a user whose away mode was kept back,
    // who needs one even without a text, from one whose join already said away.
    const bool held = u.away_held;
    ForgetAwayText(u);
    // Shown away already (its join said so): only a text adds anything.
    if (u.away && (held || u.text_known)) TellAway(u, out);
}

// Real names can be asked for at any time, but away texts go out in one batch at a time: a single
// unanswered one makes this false, as AwayQuestions would return nothing.
bool IrcLanUsers::HasQuestions() const {
    if (!to_ask_.empty()) return true;
    bool waiting = false;
    for (const std::string& key : away_texts_) {
        const auto it = users_.find(key);
        // This method is const and cannot sweep the list, so it skips the entries that
        // DropUnwanted would remove.
        if (it == users_.end() || !it->second.text_wanted) continue;
        if (it->second.text_asked) return false;
        waiting = true;
    }
    return waiting;
}

std::vector<IrcMessage> IrcLanUsers::AwayQuestions(int64_t now_ms) {
    // Besides making room, this guarantees that every key left has a user, which the at() calls
    // below rely on.
    DropUnwanted();
    for (const std::string& key : away_texts_)
        if (users_.at(key).text_asked) return {};
    // By server, in the order found: "WHOIS server a,b,c" is answered there. A user whose
    // server is not known yet is asked of by its nickname, which leads there too.
    std::vector<std::pair<std::string, std::string>> lines;  // target, nicknames
    std::map<std::string, std::size_t> open;                 // target -> its line not full
    std::map<std::string, std::size_t> in_line;
    for (const std::string& key : away_texts_) {
        User& u = users_.at(key);
        const std::string target = u.server.empty() ? u.nick : u.server;
        const auto at = open.find(target);
        // A server gets a second line once its first is full. If kWhoisTargets were 4, a fifth
        // user of that server would start a new line and `open` would point to that one.
        const bool new_line = at == open.end() || in_line[target] == kWhoisTargets;
        // Goes on instead of stopping, because a later user may still fit into a line already
        // open. Whoever is passed over keeps text_asked false and comes in a later batch.
        if (new_line && lines.size() == kAwayTextLines) continue;
        u.text_asked = true;
        u.text_asked_at = now_ms;
        if (new_line) {
            open[target] = lines.size();
            in_line[target] = 1;
            lines.push_back({target, u.nick});
        } else {
            lines[at->second].second += "," + u.nick;
            ++in_line[target];
        }
    }
    std::vector<IrcMessage> whois;
    for (auto& [target, nicks] : lines) whois.push_back({{}, "", "WHOIS", {target, nicks}});
    return whois;
}

// The result tells the caller whether FollowName is worth calling. An empty real name also counts
// as known, and ends the need to ask.
bool IrcLanUsers::TakeRealName(User& u, std::string realname) {
    // Learnt late (shown before its answer came): its name may be another now. Known before,
    // it is the same (a connection keeps its real name).
    const bool learnt = !u.real_known || u.realname != realname;
    u.realname = std::move(realname);
    u.real_known = true;
    return learnt;
}

// Renames a shown user on the LAN when its computed nickname has changed. `key` must be the user's
// current key in users_, since by_lan_ stores it for the way back.
void IrcLanUsers::FollowName(User& u, const std::string& key, const IrcServerInfo& info,
                             const IrcUsersHooks& hooks, IrcUsersOutput& out) {
    if (!u.shown) return;
    const std::string lan = LanNickFor(u, info, hooks);
    if (lan == u.lan_nick) return;
    by_lan_.erase(u.lan_nick);
    by_lan_[lan] = key;
    LanAct a;
    a.kind = LanAct::Rename;
    // The act carries the old nickname, so u.lan_nick may change only after it is built.
    a.nick = u.lan_nick;
    a.to = lan;
    Emit(std::move(a), out);
    u.lan_nick = lan;
}

// While any line is held, later acts queue behind it with an empty key, meaning ready to go.
// Resolve sets releasing_ to get past the queue for the joins it places itself.
void IrcLanUsers::Emit(LanAct act, IrcUsersOutput& out) {
    if (held_.empty() || releasing_)
        out.lan.push_back(std::move(act));
    else
        held_.push_back({{}, {}, std::move(act)});
}

bool IrcLanUsers::HasHeld(const std::string& key) const {
    return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; });
}

// Stops at the first entry that still has a key. From ready, ready, Ann's line, ready, the first
// two go out and the last stays behind Ann's.
void IrcLanUsers::Release(IrcUsersOutput& out) {
    while (!held_.empty() && held_.front().key.empty()) {
        out.lan.push_back(std::move(held_.front().act));
        held_.pop_front();
    }
}

// Ends the wait for a real name, with or without an answer, and shows the user. With Ann1, Bob1,
// Ann2 held, resolving Ann gives her joins, Ann1, Bob1, Ann2; the joins and Ann1 go out, and Ann2
// stays behind Bob1 until Bob is resolved too.
void IrcLanUsers::Resolve(User& u, const std::string& key, const IrcServerInfo& info,
                          const IrcUsersHooks& hooks, IrcUsersOutput& out) {
    if (!u.waiting) return;
    // Cleared before Show, which refuses a user that is waiting.
    u.waiting = false;
    const auto first =
        std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; });
    if (first == held_.end()) {
        // Nothing of it waits: its joins need not wait for others' lines either.
        releasing_ = true;
        Show(u, info, hooks, out);
        releasing_ = false;
        return;
    }
    // Its joins go where its first line waits, before it.
    IrcUsersOutput joins;
    releasing_ = true;
    Show(u, info, hooks, joins);
    releasing_ = false;
    std::deque<Held> held;
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it == first)
            for (LanAct& a : joins.lan) held.push_back({{}, {}, std::move(a)});
        if (it->key != key) {
            // A held line gets its nickname only now, since none was chosen when it came in. If
            // Show hid the user, or the bridge is quiet, shown_in is empty and the lines are
            // dropped.
            held.push_back(std::move(*it));
        } else if (u.shown_in.count(it->folded_channel)) {
            it->act.nick = u.lan_nick;
            it->key.clear();
            held.push_back(std::move(*it));
        }
    }
    held_ = std::move(held);
    Release(out);
}

std::vector<IrcMessage> IrcLanUsers::TakeQuestions(int64_t now_ms) {
    std::vector<IrcMessage> lines = RealNameQuestions(now_ms);
    for (IrcMessage& m : AwayQuestions(now_ms)) lines.push_back(std::move(m));
    return lines;
}

// Turns the users queued in to_ask_ into as few lines as it can, and empties the queue. If no
// answer comes, Expire resolves them without one.
std::vector<IrcMessage> IrcLanUsers::RealNameQuestions(int64_t now_ms) {
    std::vector<IrcMessage> lines;
    std::vector<User*> asked;
    std::set<std::string> channels;
    for (const std::string& key : to_ask_) {
        const auto it = users_.find(key);
        if (it == users_.end() || !it->second.waiting) continue;
        // A user can be queued twice, for instance after a rename and a new join, and is asked for
        // once.
        if (std::find(asked.begin(), asked.end(), &it->second) != asked.end()) continue;
        // The wait counts from the question and not from the join, so time spent in the queue does
        // not use it up.
        it->second.asked_at = now_ms;
        asked.push_back(&it->second);
        channels.insert(it->second.channels.begin(), it->second.channels.end());
    }
    to_ask_.clear();
    // More than one WHOIS holds: the channel's WHO tells them all at once, as the server
    // answers one question a second, where its answer is not many lines more (a small
    // channel, or the many who come back after a netsplit).
    const std::size_t most = std::max(kSmallChannelUsers, kWhoLinesPerJoiner * asked.size());
    const bool small = std::all_of(channels.begin(), channels.end(), [&](const std::string& c) {
        return channels_.count(c) && channels_.at(c).Count() <= most;
    });
    // WHO is chosen only when the names would not fit in one WHOIS line, every channel is small
    // enough, and there are fewer channels than users. Three joiners in three channels would gain
    // nothing from three WHO lines.
    if (asked.size() > kWhoisTargets && small && channels.size() < asked.size()) {
        for (const std::string& folded : channels) {
            // Marks the channel as listed again, so that names learnt from a 353 in the meantime
            // wait for this WHO as well.
            listing_.insert(folded);
            lines.push_back({{}, "", "WHO", {channel_names_[folded]}});
        }
        return lines;
    }
    std::string targets;
    std::size_t in_line = 0;
    for (const User* u : asked) {
        targets += (targets.empty() ? "" : ",") + u->nick;
        // Full lines are closed here and the rest after the loop. If kWhoisTargets were 4, nine
        // users would give lines of 4, 4 and 1.
        if (++in_line == kWhoisTargets) {
            lines.push_back({{}, "", "WHOIS", {targets}});
            targets.clear();
            in_line = 0;
        }
    }
    if (!targets.empty()) lines.push_back({{}, "", "WHOIS", {targets}});
    return lines;
}

// Shows users whose real name did not come in time and sends away modes that waited too long for
// their text. It relies on hooks.now_ms running on the same clock as the times passed to
// TakeQuestions.
IrcUsersOutput IrcLanUsers::Expire(const IrcServerInfo& info, const IrcUsersHooks& hooks) {
    IrcUsersOutput out;
    std::vector<std::string> due;
    for (const auto& [key, u] : users_)
        if (u.waiting && u.asked_at + kRealNameWaitMillis <= hooks.now_ms) due.push_back(key);
    for (const std::string& key : due) Resolve(users_.at(key), key, info, hooks, out);
    // Two limits apply to away texts. A mode kept back from the LAN runs out from the moment the
    // text was wanted, even if it was never asked for; any other request runs out only from its
    // question.
    due.clear();
    for (const auto& [key, u] : users_)
        if (u.text_wanted &&
            ((u.away_held && u.text_wanted_at + kAwayTextWaitMillis <= hooks.now_ms) ||
             (u.text_asked && u.text_asked_at + kAwayTextWaitMillis <= hooks.now_ms)))
            due.push_back(key);
    for (const std::string& key : due) AwayTextAnswered(users_.at(key), out);
    return out;
}

// Gives INT64_MAX when nothing is pending. The conditions mirror those in Expire and must change
// together with them, or a deadline would pass unreported.
int64_t IrcLanUsers::NextExpiry() const {
    int64_t next = INT64_MAX;
    for (const auto& [key, u] : users_)
        if (u.waiting) next = std::min(next, u.asked_at + kRealNameWaitMillis);
    for (const auto& [key, u] : users_) {
        if (u.text_wanted && u.away_held)
            next = std::min(next, u.text_wanted_at + kAwayTextWaitMillis);
        if (u.text_wanted && u.text_asked)
            next = std::min(next, u.text_asked_at + kAwayTextWaitMillis);
    }
    return next;
}

// Takes the user off the LAN but leaves its channels and real name in place, so Show can bring it
// back later.
void IrcLanUsers::Unshow(User& u, const IrcUsersHooks& hooks, IrcUsersOutput& out) {
    if (!u.shown) return;
    // The other channels first: leaving "#Main" is leaving the chat.
    for (auto it = u.shown_in.rbegin(); it != u.shown_in.rend(); ++it) {
        LanAct a;
        a.kind = LanAct::Leave;
        a.channel = hooks.lan_channel(channel_names_[*it]);
        a.nick = u.lan_nick;
        Emit(std::move(a), out);
    }
    u.shown_in.clear();
    by_lan_.erase(u.lan_nick);
    u.shown = false;
    // An away mode kept back has no user to apply to any more. If the user returns, its join says
    // away and Show asks for the text again.
    ForgetAwayText(u);
}

// Removes a user from one channel, and forgets it altogether with its last one. The entry in
// users_ may be gone afterwards, so callers must not keep references to it.
void IrcLanUsers::LeaveChannel(const std::string& nick, const std::string& folded,
                               const IrcServerInfo& info, const IrcUsersHooks& hooks,
                               IrcUsersOutput& out) {
    const std::string key = IrcFoldCase(nick, info.casemapping);
    const auto it = users_.find(key);
    if (it == users_.end()) return;
    User& u = it->second;
    // Only on the last channel: while the user remains in another, it can go on waiting and its
    // lines with it.
    if (u.waiting && u.channels.size() == 1 && HasHeld(key))
        Resolve(u, key, info, hooks, out);  // gone before its answer: its lines still show
    // erase gives 0 where the LAN never saw the user in this channel, and then no leave is sent.
    if (u.shown_in.erase(folded)) {
        LanAct a;
        a.kind = LanAct::Leave;
        a.channel = hooks.lan_channel(channel_names_[folded]);
        a.nick = u.lan_nick;
        Emit(std::move(a), out);
    }
    u.channels.erase(folded);
    if (!u.channels.empty()) return;
    if (u.shown) by_lan_.erase(u.lan_nick);
    // Later replies about this user then find no entry, and those who asked get no sheet.
    whois_.erase(key);
    users_.erase(it);
}

// The entry point for messages from the server. Each one updates the bridge's own identity first
// and is then handled by kind; messages not handled here give an empty result.
IrcUsersOutput IrcLanUsers::Apply(const IrcMessage& m, const IrcServerInfo& info,
                                  const IrcUsersHooks& hooks) {
    IrcUsersOutput out;
    const std::string_view from = IrcSourceNick(m.source);
    const std::string& verb = m.verb;
    if (verb == "NICK" && !m.params.empty() && IsOwn(from, info)) own_ = m.params[0];
    // The host in the bridge's own JOIN is the one its puppets share, which IsOwnGhost compares.
    if (verb == "JOIN" && IsOwn(from, info))
        if (const std::size_t at = m.source.find('@'); at != std::string::npos)
            own_host_ = m.source.substr(at + 1);
    const bool own_leave = (verb == "PART" && IsOwn(from, info)) ||
                           (verb == "KICK" && m.params.size() >= 2 && IsOwn(m.params[1], info));
    if (own_leave && !m.params.empty()) {
        // The bridge is out of the channel: so are its users, for the LAN.
        const std::string folded = IrcFoldCase(m.params[0], info.casemapping);
        if (!channels_.count(folded)) return out;
        // Nicknames are copied first, because LeaveChannel erases from users_ and would break a
        // loop over it.
        std::vector<std::string> there;
        for (const auto& [key, u] : users_)
            if (u.channels.count(folded)) there.push_back(u.nick);
        for (const std::string& nick : there) LeaveChannel(nick, folded, info, hooks, out);
        // Only after the leaves, since LeaveChannel reads channel_names_ to find the LAN channel.
        channels_.erase(folded);
        channel_names_.erase(folded);
        return out;
    }

    if (verb == "353" || verb == "JOIN" || verb == "PART" || verb == "KICK" || verb == "QUIT" ||
        verb == "NICK") {
        // "#CHANNEL" sorts before "#CHANNEL-NAME": backwards, a quit leaves "#Main" last.
        for (auto at = channels_.rbegin(); at != channels_.rend(); ++at) {
            const std::string& folded = at->first;
            for (const IrcUserChange& c : at->second.Apply(m, info)) {
                if (c.kind == IrcUserChangeKind::Left) {
                    LeaveChannel(c.nick, folded, info, hooks, out);
                } else if (c.kind == IrcUserChangeKind::Joined) {
                    const std::string key = IrcFoldCase(c.nick, info.casemapping);
                    auto it = users_.find(key);
                    if (it == users_.end()) {
                        if (users_.size() >= kMostIrcChannelUsers) {
                            // The channel keeps such a user in its own list, but without an entry
                            // here it is never shown. TakeLeftOut reports the number.
                            ++left_out_;
                            continue;
                        }
                        it = users_.emplace(key, User{}).first;
                        it->second.nick = c.nick;
                    }
                    User& u = it->second;
                    u.channels.insert(folded);
                    // Not every source of a join tells user and host, and an empty value must not
                    // wipe what is known.
                    if (!c.user.empty()) {
                        u.user = c.user;
                        u.host = c.host;
                    }
                    // A user already waiting matches none of these branches, and needs none: Show
                    // will join every channel in its list. One named by a 353 with no WHO under
                    // way also stays unshown, until a WHO or its first line.
                    if (u.shown) {
                        JoinShown(u, folded, hooks, out);
                    } else if (u.hidden || hooks.own_puppet(u.nick)) {
                        u.hidden = true;  // our own puppet: nothing to ask, nothing to show
                    } else if (!u.real_known && !u.waiting &&
                               (verb == "JOIN" || listing_.count(folded))) {
                        // Its real name first: another bridge's puppet keeps its LAN name. The
                        // channel's WHO tells those it lists; a joiner is asked for.
                        u.waiting = true;
                        // Gives a deadline even to users who are not queued, in case the channel's
                        // WHO brings no line for them.
                        u.asked_at = hooks.now_ms;
                        if (verb == "JOIN") to_ask_.push_back(key);
                    } else if (u.real_known) {
                        Show(u, info, hooks, out);
                    }
                } else {  // Renamed, once per channel the user is in: moved on the first
                    const std::string old_key = IrcFoldCase(c.nick, info.casemapping);
                    const auto it = users_.find(old_key);
                    if (it == users_.end()) continue;
                    // Taken out of the map before the new key is looked up. A change of case
                    // alone, Bob to BOB, folds to the same key and would otherwise look like a
                    // clash with itself.
                    User u = std::move(it->second);
                    users_.erase(it);
                    // The real name stays: a connection keeps the one it registered with.
                    u.nick = c.new_nick;
                    const std::string new_key = IrcFoldCase(c.new_nick, info.casemapping);
                    if (const auto clash = users_.find(new_key); clash != users_.end()) {
                        // Only a confused server renames onto a nickname in use.
                        Unshow(clash->second, hooks, out);
                        users_.erase(clash);
                    }
                    // Must come before FollowName. LanNickFor compares this entry with the new
                    // key, and with the old one still in place the user's own LAN nickname would
                    // seem taken by someone else.
                    if (u.shown) by_lan_[u.lan_nick] = new_key;
                    FollowName(u, new_key, info, hooks, out);
                    // Held lines are found by key, so they must follow the rename or Resolve would
                    // miss them.
                    for (Held& h : held_)
                        if (h.key == old_key) h.key = new_key;
                    if (u.waiting) {
                        // An answer for the old nickname would not name it: asked again.
                        std::erase(to_ask_, old_key);
                        to_ask_.push_back(new_key);
                    }
                    if (u.text_wanted) {
                        std::replace(away_texts_.begin(), away_texts_.end(), old_key, new_key);
                        // Lets AwayQuestions ask again under the new nickname, as the 318 for the
                        // old one no longer finds this user.
                        u.text_asked = false;
                    }
                    if (auto w = whois_.find(old_key); w != whois_.end()) {
                        whois_[new_key] = std::move(w->second);
                        whois_.erase(old_key);
                    }
                    users_[new_key] = std::move(u);
                }
            }
        }
        return out;
    }
    if (verb == "352" || verb == "315") {
        Who(m, info, hooks, out);
        return out;
    }
    if (verb == "311" || verb == "312" || verb == "319" || verb == "301" || verb == "318" ||
        verb == "401" || verb == "402") {
        // One WHOIS reply may serve three purposes, and each handler picks out its own.
        // RealNameLine comes before AwayTextLine because it records the server from 312 and the
        // away state of a waiting user from 301, and AwayTextLine tests both.
        WhoisLine(m, info, out);
        RealNameLine(m, info, hooks, out);
        AwayTextLine(m, info, out);
        return out;
    }
    if (verb == "332" && m.params.size() >= 3 &&
        IrcSameNick(m.params[1], main_, info.casemapping)) {
        TopicFromIrc(m.params[2], out);
        return out;
    }
    // The bridge's own TOPIC is skipped: TopicForIrc has already recorded it, and taking it up
    // again could send it back to the LAN.
    if (verb == "TOPIC" && m.params.size() >= 2 && !IsOwn(from, info) &&
        IrcSameNick(m.params[0], main_, info.casemapping)) {
        TopicFromIrc(m.params[1], out);
        return out;
    }
    if (verb == "PRIVMSG" && m.params.size() >= 2 && !IsOwn(from, info)) {
        // A private message to the bridge has a nickname here, which is no followed channel, and
        // ends at the next test.
        const std::string folded = IrcFoldCase(m.params[0], info.casemapping);
        if (!channels_.count(folded)) return out;
        User* u = Find(from, info);
        if (!u || !u->channels.count(folded)) return out;  // not in the channel
        if (hooks.own_puppet(u->nick)) {
            // A puppet of ours that was not known as one when it joined.
            Unshow(*u, hooks, out);
            u->hidden = true;
            return out;
        }
        std::string action;
        const bool is_action = ParseIrcAction(m.params[1], action);
        if (!is_action && !m.params[1].empty() && m.params[1][0] == '\x01') return out;  // CTCP
        LanAct a;
        a.kind = is_action ? LanAct::Action : LanAct::Line;
        a.channel = hooks.lan_channel(channel_names_[folded]);
        a.text = LanText(is_action ? action : m.params[1]);
        if (a.text.empty()) return out;
        // While quiet nothing is held: the line goes on to Show, which does nothing, and is
        // dropped for want of a shown channel.
        if (u->waiting && !quiet_) {
            // Its name is not known yet: the line waits for it, and what comes after waits too.
            held_.push_back({IrcFoldCase(u->nick, info.casemapping), folded, std::move(a)});
            // Beyond the limit the user at the front is shown without its real name, which frees
            // its lines and the ready acts behind them.
            while (held_.size() > kMostHeldActs) {
                // A copy, because Resolve rebuilds held_ and the entry it came from is gone.
                const std::string key = held_.front().key;
                if (User* first = Find(key, info); first && first->waiting)
                    Resolve(*first, key, info, hooks, out);
                else
                    held_.pop_front();
            }
            return out;
        }
        // Covers a user who is neither shown nor waiting, such as one known only from a 353: its
        // first line brings it onto the LAN even without a real name.
        Show(*u, info, hooks, out);
        if (!u->shown_in.count(folded)) return out;
        a.nick = u->lan_nick;
        // May still queue, if another user's line is waiting ahead of it.
        Emit(std::move(a), out);
    }
    return out;
}

// Takes one line of a WHO answer, or its end. A line about a user not in users_ changes nothing
// but the bridge's own host.
void IrcLanUsers::Who(const IrcMessage& m, const IrcServerInfo& info, const IrcUsersHooks& hooks,
                      IrcUsersOutput& out) {
    if (m.verb == "315") {
        // The end of a WHO: whoever it told of and is not shown yet is shown now.
        if (m.params.size() < 2) return;
        const std::string target = IrcFoldCase(m.params[1], info.casemapping);
        if (channels_.count(target)) {
            listing_.erase(target);
            for (auto& [key, u] : users_) {
                if (!u.channels.count(target)) continue;
                // Resolve handles those still waiting, and Show those who never waited; for a user
                // just resolved the second call does nothing.
                Resolve(u, key, info, hooks, out);
                Show(u, info, hooks, out);
            }
        }
        return;
    }
    // "352 own #chan user host server nick H|G[*@+] :hops realname"
    if (m.params.size() < 8) return;
    if (IsOwn(m.params[5], info)) own_host_ = m.params[3];
    User* u = Find(m.params[5], info);
    if (!u) return;
    // Host and real name are stored before Resolve and Show run, since IsOwnGhost decides from
    // them whether to hide the user.
    u->user = m.params[2];
    u->host = m.params[3];
    u->server = m.params[4];
    const std::string& trailing = m.params[7];
    // The hop count precedes the real name: "3 Ann Lee" gives "Ann Lee". Without a blank the real
    // name is empty but counts as known.
    const std::size_t blank = trailing.find(' ');
    const bool learnt =
        TakeRealName(*u, blank == std::string::npos ? std::string() : trailing.substr(blank + 1));
    const bool away = !m.params[6].empty() && m.params[6][0] == 'G';
    const std::string key = IrcFoldCase(u->nick, info.casemapping);
    if (away != u->away) {
        u->away = away;
        u->text_known = false;
        // Away: the LAN hears of it with its text, once the user's own server tells it (or
        // the wait is over). Back: only what the LAN heard needs undoing.
        const bool told = !u->away_held;
        ForgetAwayText(*u);
        if (u->shown && away) {
            u->away_held = true;
            WantAwayText(*u, key, hooks.now_ms, out);
        } else if (u->shown && told) {
            LanAct a;
            a.kind = LanAct::Mode;
            a.nick = u->lan_nick;
            a.mode = '0';
            a.text = " ";  // as a LAN user's program sends it for Normal
            Emit(std::move(a), out);
        }
    }
    // Affects users already shown, while the two calls after it affect those who are not.
    if (learnt) FollowName(*u, key, info, hooks, out);
    Resolve(*u, key, info, hooks, out);
    Show(*u, info, hooks, out);
}

// Handles the WHOIS replies that end a wait for a real name. Lines for users who are not waiting
// still refresh user, host, server and real name.
void IrcLanUsers::RealNameLine(const IrcMessage& m, const IrcServerInfo& info,
                               const IrcUsersHooks& hooks, IrcUsersOutput& out) {
    if (m.params.size() < 2) return;
    // The server repeats the nicknames as they were asked, "a,b,c", so one line can end the wait
    // of several users. Those not waiting are left alone by Resolve.
    if (m.verb == "318") {
        // The end of a WHOIS of one or more joiners: each one asked is shown now.
        std::string_view nicks = m.params[1];
        while (!nicks.empty()) {
            const std::size_t comma = nicks.find(',');
            const std::string key = IrcFoldCase(nicks.substr(0, comma), info.casemapping);
            nicks.remove_prefix(comma == std::string_view::npos ? nicks.size() : comma + 1);
            if (const auto it = users_.find(key); it != users_.end())
                Resolve(it->second, key, info, hooks, out);
        }
        return;
    }
    User* u = Find(m.params[1], info);
    if (!u) return;
    if (m.verb == "311" && m.params.size() >= 6) {
        // "311 own nick user host * :realname"
        u->user = m.params[2];
        u->host = m.params[3];
        if (TakeRealName(*u, m.params[5]))
            FollowName(*u, IrcFoldCase(u->nick, info.casemapping), info, hooks, out);
        if (u->waiting) {
            u->away = false;  // until its 301 says otherwise
            u->text_known = false;
        }
    } else if (m.verb == "312" && m.params.size() >= 3) {
        u->server = m.params[2];
    } else if (m.verb == "301" && u->waiting) {
        // Only for a waiting user, whose join can still carry the state. For one already shown a
        // change needs a mode act, and Who sends that.
        u->away = true;
    }
}

void IrcLanUsers::AwayTextLine(const IrcMessage& m, const IrcServerInfo& info,
                               IrcUsersOutput& out) {
    if (m.params.size() < 2) return;
    // Compares the sender of the reply with the server the user is on. It is false while that
    // server is unknown.
    const auto from_own_server = [&](const User& u) {
        return !u.server.empty() && IrcSameNick(u.server, m.source, info.casemapping);
    };
    if (m.verb == "402") {
        // The server asked is gone: nobody's text comes from there.
        for (auto& [key, u] : users_)
            if (u.text_asked && IrcSameNick(u.server, m.params[1], info.casemapping))
                AwayTextAnswered(u, out);
    } else if (m.verb == "318") {
        // Asked of their server and no text came: away without one.
        std::string_view nicks = m.params[1];
        while (!nicks.empty()) {
            const std::size_t comma = nicks.find(',');
            User* u = Find(nicks.substr(0, comma), info);
            nicks.remove_prefix(comma == std::string_view::npos ? nicks.size() : comma + 1);
            // A WHOIS sent for a real name may be answered by a nearer server while the text is
            // still on its way; both tests keep its 318 from ending that wait.
            if (u && u->text_asked && from_own_server(*u)) AwayTextAnswered(*u, out);
        }
    } else if (m.verb == "301" && m.params.size() >= 3) {
        // Another server knows only that the user is away, and says "Away".
        User* u = Find(m.params[1], info);
        if (!u || !u->away || !from_own_server(*u)) return;
        // Stored even if nobody waits for it, so a later Show can send it without asking. Once it
        // is answered here, the 318 that follows finds text_asked cleared.
        u->away_text = LanText(m.params[2]);
        u->text_known = true;
        AwayTextAnswered(*u, out);
    }
}

// Gathers the replies for a user that AskInfo asked about, and turns them into a sheet when 318
// arrives. Without an entry in whois_ the line is ignored here.
void IrcLanUsers::WhoisLine(const IrcMessage& m, const IrcServerInfo& info, IrcUsersOutput& out) {
    if (m.params.size() < 2) return;
    const auto it = whois_.find(IrcFoldCase(m.params[1], info.casemapping));
    if (it == whois_.end()) return;
    Whois& w = it->second;
    const std::string& verb = m.verb;
    if (verb == "311" && m.params.size() >= 6) {
        w.user = m.params[2];
        w.host = m.params[3];
        w.realname = m.params[5];
    } else if (verb == "312" && m.params.size() >= 3) {
        w.server = m.params[2];
    } else if (verb == "319" && m.params.size() >= 3) {
        std::string_view names = m.params[2];
        while (!names.empty() && w.channels.size() < 64) {
            const std::size_t blank = names.find(' ');
            std::string_view name = names.substr(0, blank);
            names.remove_prefix(blank == std::string_view::npos ? names.size() : blank + 1);
            // Strips every status sign in front of the name, as a server may send several:
            // "@+#chat" becomes "#chat".
            while (!name.empty() &&
                   std::string_view("~&@%+").find(name.front()) != std::string_view::npos)
                name.remove_prefix(1);
            if (!name.empty()) w.channels.emplace_back(name);
        }
    } else if (verb == "301" && m.params.size() >= 3) {
        w.away = m.params[2];
    } else if (verb == "318") {
        // A full sheet reads "IRC user ann (Ann Lee), ann@host, on server, in #chat #chat-games;
        // away: lunch". Parts that the server did not tell are left out with their punctuation.
        std::string sheet = w.realname.empty()
                                ? "IRC user " + std::string(m.params[1])
                                : "IRC user " + std::string(m.params[1]) + " (" + w.realname + ")";
        if (!w.user.empty()) sheet += ", " + w.user + "@" + w.host;
        if (!w.server.empty()) sheet += ", on " + w.server;
        std::string lan_channels;
        std::string irc_channels;
        for (const std::string& name : w.channels) {
            irc_channels += (irc_channels.empty() ? "" : " ") + name;
            const std::string folded = IrcFoldCase(name, info.casemapping);
            // Only followed channels appear under a LAN name; the others are named in the text
            // alone.
            if (channel_names_.count(folded))
                lan_channels += LanChannelForIrc(name, main_, info.casemapping);
        }
        if (!irc_channels.empty()) sheet += ", in " + irc_channels;
        if (!w.away.empty()) sheet += "; away: " + w.away;
        for (const std::string& requester : w.requesters) {
            LanAct a;
            a.kind = LanAct::Info;
            a.nick = w.lan_nick;
            a.to = requester;
            a.host = LanText(w.host);
            a.user = LanText(w.user);
            // LAN names begin with '#', so they need no separator: two channels give
            // "#Main#games#", and none gives "#".
            a.channels = lan_channels + "#";
            a.text = LanText(sheet);
            Emit(std::move(a), out);
        }
        // Last, because `w` refers into this entry.
        whois_.erase(it);
    } else if (verb == "401") {
        whois_.erase(it);  // gone meanwhile: nobody gets a sheet
    }
}

void IrcLanUsers::TopicFromIrc(const std::string& utf8, IrcUsersOutput& out) {
    // Remembered even while quiet, so that SetQuiet can bring the LAN up to date afterwards.
    irc_topic_ = utf8;
    std::string lan = LanText(utf8);
    // The text is CP866 by now, one byte to a character, so the cut cannot split one.
    if (lan.size() > 2047) lan.resize(2047);
    irc_topic_lan_ = lan;
    // The channel's topic comes with every join: only a topic the LAN lacks goes there.
    if (!quiet_ && lan != lan_topic_) PutTopic(lan, out);
}

void IrcLanUsers::PutTopic(const std::string& cp866, IrcUsersOutput& out) {
    lan_topic_ = cp866;
    // The LAN will hand this topic back as if someone there had set it. TopicForIrc looks here to
    // tell such an echo from a real change.
    echoes_.push_back(cp866);
    if (echoes_.size() > kMostTopicEchoes) echoes_.pop_front();
    LanAct a;
    a.kind = LanAct::Topic;
    a.text = cp866;
    Emit(std::move(a), out);
}

// Returns true and fills `topic` only when IRC must be told. Every other result leaves `topic`
// untouched.
bool IrcLanUsers::TopicForIrc(const std::string& cp866, IrcMessage& topic) {
    // Our own, come back: the LAN may bring it after a later one went out (any echo before
    // it is lost), and it is not the LAN's newest then.
    if (const auto echo = std::find(echoes_.begin(), echoes_.end(), cp866); echo != echoes_.end()) {
        // Drops the match and everything before it. With A, B and C sent, the return of B removes
        // A and B and keeps C, whose echo may still come.
        echoes_.erase(echoes_.begin(), echo + 1);
        return false;
    }
    // Recorded before the comparison with IRC: even a topic IRC already has is now the LAN's
    // newest, and TopicFromIrc and SetQuiet compare with it.
    lan_topic_ = cp866;
    const std::string utf8 = Cp866ToUtf8(cp866);
    if (utf8 == irc_topic_) return false;
    irc_topic_ = utf8;
    irc_topic_lan_ = cp866;
    std::string text;
    // An IRC topic is a single line, so the pieces are joined with blanks.
    for (const std::string& piece : LanTextToIrc(cp866, 4096))
        text += (text.empty() ? "" : " ") + piece;
    topic = {{}, "", "TOPIC", {main_, text}};
    return true;
}

// Called when the IRC connection is gone: empties the LAN of its IRC users and forgets the
// channels.
IrcUsersOutput IrcLanUsers::Lost(const IrcServerInfo& info, const IrcUsersHooks& hooks) {
    IrcUsersOutput out;
    // The lines that waited go first, with what is known of their users; then everybody
    // shown leaves.
    for (auto& [key, u] : users_)
        if (HasHeld(key)) Resolve(u, key, info, hooks, out);
    for (auto& [key, u] : users_) Unshow(u, hooks, out);
    // The topics, the quiet state and the bridge's own nickname and host survive. Channels do not,
    // so each needs Follow again before Apply takes up its users.
    held_.clear();
    to_ask_.clear();
    away_texts_.clear();
    listing_.clear();
    users_.clear();
    by_lan_.clear();
    whois_.clear();
    channels_.clear();
    channel_names_.clear();
    return out;
}

// Switches the showing of IRC users off or on. Apply keeps tracking users and topics in between,
// so switching back on needs no new question for what is already known.
IrcUsersOutput IrcLanUsers::SetQuiet(bool quiet, const IrcServerInfo& info,
                                     const IrcUsersHooks& hooks) {
    IrcUsersOutput out;
    if (quiet == quiet_) return out;
    // Set before the loop because Show reads it. Lines still held when quiet begins are dropped in
    // Resolve, as Show then puts nobody on the LAN.
    quiet_ = quiet;
    // The topic the channel had while nothing went to the LAN.
    if (!quiet && !irc_topic_lan_.empty() && irc_topic_lan_ != lan_topic_)
        PutTopic(irc_topic_lan_, out);
    for (auto& [key, u] : users_) {
        if (quiet)
            Unshow(u, hooks, out);
        else
            Show(u, info, hooks, out);  // not yet while it waits for its real name
    }
    return out;
}

std::vector<IrcLanUsers::Shown> IrcLanUsers::ShownUsers() const {
    std::vector<Shown> shown;
    for (const auto& [key, u] : users_)
        if (u.shown) shown.push_back({u.lan_nick, u.nick, u.away ? '2' : '0'});
    return shown;
}

// Goes through the folded key in by_lan_ to the user, so the nickname comes back as the server
// spells it and not folded.
std::string IrcLanUsers::IrcNickOf(const std::string& lan_nick) const {
    const auto it = by_lan_.find(lan_nick);
    if (it == by_lan_.end()) return {};
    const auto u = users_.find(it->second);
    return u == users_.end() ? std::string() : u->second.nick;
}

// Empty for a user who is unknown, hidden or still waiting, as none of them has a LAN nickname in
// use.
std::string IrcLanUsers::LanNickOf(std::string_view irc_nick, const IrcServerInfo& info) const {
    const auto it = users_.find(IrcFoldCase(irc_nick, info.casemapping));
    return it == users_.end() || !it->second.shown ? std::string() : it->second.lan_nick;
}

// Starts a WHOIS for a shown user, or joins one already under way, so several askers cost a single
// question. WhoisLine sends the sheets when the reply ends.
IrcUsersOutput IrcLanUsers::AskInfo(const std::string& lan_nick, const std::string& requester) {
    IrcUsersOutput out;
    const auto it = by_lan_.find(lan_nick);
    if (it == by_lan_.end() || !users_.count(it->second)) return out;
    const std::string& key = it->second;
    auto w = whois_.find(key);
    if (w == whois_.end()) {
        // The limit stops only new questions; askers can still join those already open.
        if (whois_.size() >= kMostWhois) return out;
        w = whois_.emplace(key, Whois{}).first;
        // Kept as it was asked for, so the sheet carries the name the requester used even if the
        // user is renamed before the answer.
        w->second.lan_nick = lan_nick;
        // Asked of the user's own server: only it knows their away text and idle time.
        const User& u = users_.at(key);
        out.irc.push_back({{}, "", "WHOIS", {u.server.empty() ? u.nick : u.server, u.nick}});
    }
    auto& askers = w->second.requesters;
    if (askers.size() < kMostAskers &&
        std::find(askers.begin(), askers.end(), requester) == askers.end())
        askers.push_back(requester);
    return out;
}

// Gives the LAN nicknames held in the real names of puppets that are not ours, and not their IRC
// nicknames, which may be cut or numbered.
std::vector<std::string> IrcLanUsers::OtherPuppets(const IrcUsersHooks& hooks) const {
    std::vector<std::string> nicks;
    // Where a connection of ours lingers, the puppets that linger with it are ours too.
    for (const auto& [key, u] : users_)
        if (u.real_known && u.realname == hooks.own_realname) return nicks;
    for (const auto& [key, u] : users_) {
        std::string utf8;
        if (u.real_known && PuppetNickFromRealName(u.realname, utf8) && !hooks.own_puppet(u.nick) &&
            !IsOwnGhost(u))
            nicks.push_back(LanText(utf8));
    }
    return nicks;
}

// Unlike OtherPuppets this does not require real_known: a user whose real name has not come yet is
// tested with an empty one. Its nickname is given as LAN text.
std::vector<std::string> IrcLanUsers::PlainUsers(const IrcUsersHooks& hooks) const {
    std::vector<std::string> nicks;
    for (const auto& [key, u] : users_) {
        std::string utf8;
        if (!PuppetNickFromRealName(u.realname, utf8) && !hooks.own_puppet(u.nick))
            nicks.push_back(LanText(u.nick));
    }
    return nicks;
}

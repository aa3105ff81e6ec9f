/*
 * Keeps track of the other users of one channel and turns received server lines into changes for
 * the caller. Apply sorts a line by its verb and works through Add and Remove, which key users_ by
 * the case-folded nickname and keep the spelling that came first as the value. Our own nickname
 * stays out of the map, and own_ follows our NICK lines. A user beyond the limit is counted in
 * left_out_ until TakeLeftOut reads it.
 */
#include "bridge/channel.h"

namespace {

// The status prefixes NAMES puts before a nickname (PREFIX of every server we know).
constexpr std::string_view kStatusPrefixes = "~&@%+";

// A name needs a dot inside it, so "gone." and ".test" fail while "irc1.test" passes. The "*" is
// let through for masked names such as "*.net".
bool IsServerName(std::string_view name) {
    if (name.empty() || name.find('.') == std::string_view::npos || name.front() == '.' ||
        name.back() == '.')
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '*';
        if (!ok) return false;
    }
    return true;
}

IrcUserChange Change(IrcUserChangeKind kind, std::string_view nick, std::string_view to = {}) {
    IrcUserChange c;
    c.kind = kind;
    c.nick = nick;
    c.new_nick = to;
    return c;
}

}  // namespace

// Splits at the first blank. A further blank lands in the second name, where IsServerName refuses
// it, so an ordinary sentence is no netsplit.
bool IsNetsplitReason(std::string_view reason) {
    const std::size_t blank = reason.find(' ');
    if (blank == std::string_view::npos) return false;
    return IsServerName(reason.substr(0, blank)) && IsServerName(reason.substr(blank + 1));
}

// Without a '!' find gives npos and the whole source comes back, as for a server name. The result
// points into `source` and lives no longer than it.
std::string_view IrcSourceNick(std::string_view source) {
    return source.substr(0, source.find('!'));
}

IrcChannelUsers::IrcChannelUsers(std::string channel, std::string own_nick)
    : channel_(std::move(channel)), own_(std::move(own_nick)) {}

bool IrcChannelUsers::IsOwn(std::string_view nick, const IrcServerInfo& info) const {
    return IrcSameNick(nick, own_, info.casemapping);
}

bool IrcChannelUsers::Has(std::string_view nick, const IrcServerInfo& info) const {
    return users_.count(IrcFoldCase(nick, info.casemapping)) != 0;
}

bool IrcChannelUsers::Add(std::string_view nick, const IrcServerInfo& info) {
    if (nick.empty() || IsOwn(nick, info) || Has(nick, info)) return false;
    // Someone turned away here has no entry, so a later PART or QUIT of theirs makes no Left
    // either.
    if (users_.size() == kMostIrcChannelUsers) {
        ++left_out_;
        return false;
    }
    users_.emplace(IrcFoldCase(nick, info.casemapping), std::string(nick));
    return true;
}

std::string IrcChannelUsers::Remove(std::string_view nick, const IrcServerInfo& info) {
    const auto it = users_.find(IrcFoldCase(nick, info.casemapping));
    if (it == users_.end()) return {};
    // The text is moved out first because erase destroys the entry it lives in.
    std::string kept = std::move(it->second);
    users_.erase(it);
    return kept;
}

std::size_t IrcChannelUsers::TakeLeftOut() {
    const std::size_t n = left_out_;
    left_out_ = 0;
    return n;
}

std::vector<IrcUserChange> IrcChannelUsers::Apply(const IrcMessage& m, const IrcServerInfo& info) {
    std::vector<IrcUserChange> changes;
    const std::string_view from = IrcSourceNick(m.source);
    const auto here = [&](std::size_t i) {
        return m.params.size() > i && IrcSameNick(m.params[i], channel_, info.casemapping);
    };
    if (m.verb == "353" && m.params.size() >= 4 && here(2)) {
        // "353 own = #chan :@op +voice plain"
        std::string_view names = m.params[3];
        while (!names.empty()) {
            const std::size_t blank = names.find(' ');
            std::string_view name = names.substr(0, blank);
            names.remove_prefix(blank == std::string_view::npos ? names.size() : blank + 1);
            // Takes off several prefixes in a row, so "@+ann" becomes "ann". A name made of
            // prefixes alone ends up empty and Add refuses it.
            while (!name.empty() && kStatusPrefixes.find(name.front()) != std::string_view::npos)
                name.remove_prefix(1);
            name = IrcSourceNick(name);  // userhost-in-names gives nick!user@host
            if (Add(name, info)) changes.push_back(Change(IrcUserChangeKind::Joined, name));
        }
    } else if (m.verb == "JOIN" && here(0)) {
        if (Add(from, info)) {
            IrcUserChange c = Change(IrcUserChangeKind::Joined, from);
            // For "ann!u@host" the rest is "!u@host" with the '@' at 2, which gives the user "u"
            // and the host "host". A source in another form leaves both empty.
            const std::string_view rest = std::string_view(m.source).substr(from.size());
            const std::size_t at = rest.find('@');
            if (!rest.empty() && rest.front() == '!' && at != std::string_view::npos) {
                c.user = rest.substr(1, at - 1);
                c.host = rest.substr(at + 1);
            }
            changes.push_back(std::move(c));
        }
    } else if (m.verb == "PART" && here(0)) {
        if (const std::string kept = Remove(from, info); !kept.empty())
            changes.push_back(Change(IrcUserChangeKind::Left, kept));
    } else if (m.verb == "KICK" && here(0) && m.params.size() >= 2) {
        // The one who leaves is the second parameter; the source is whoever did the kicking.
        if (const std::string kept = Remove(m.params[1], info); !kept.empty())
            changes.push_back(Change(IrcUserChangeKind::Left, kept));
    } else if (m.verb == "QUIT") {
        // QUIT names no channel, so the map decides: somebody not kept here makes no change.
        if (const std::string kept = Remove(from, info); !kept.empty()) {
            IrcUserChange c = Change(IrcUserChangeKind::Left, kept);
            c.netsplit = !m.params.empty() && IsNetsplitReason(m.params[0]);
            changes.push_back(std::move(c));
        }
    } else if (m.verb == "NICK" && !m.params.empty()) {
        const std::string& to = m.params[0];
        if (IsOwn(from, info)) {
            own_ = to;
        } else if (const std::string kept = Remove(from, info); !kept.empty()) {
            // Remove has to come before Add, or a mere change of case ("ann" to "Ann") would find
            // its own key taken. If the new name cannot be kept, for example because it is already
            // listed, the old one is reported as Left.
            if (Add(to, info))
                changes.push_back(Change(IrcUserChangeKind::Renamed, kept, to));
            else
                changes.push_back(Change(IrcUserChangeKind::Left, kept));
        }
    }
    return changes;
}

std::vector<IrcUserChange> IrcChannelUsers::Clear() {
    std::vector<IrcUserChange> changes;
    for (const auto& [folded, nick] : users_)
        changes.push_back(Change(IrcUserChangeKind::Left, nick));
    users_.clear();
    return changes;
}

#pragma once

// The IRC users of the bridged channels as the LAN is to see them: who is shown under which
// LAN nickname, in which LAN channels, away or not, and the LAN packets each received IRC line
// calls for. Pure: the caller sends what it is told to, on the LAN and on IRC.
//
// A user is shown once their real name is known (WHO's 352 for the channel when the bridge
// joins it, WHOIS for each later joiner), so that another bridge's puppet gets its original
// LAN nickname from the first packet on. Until then their lines wait, and so does whatever
// the LAN is to see after them, in order; after kRealNameWaitMillis without an answer the
// user is shown with what is known. Away comes from WHO's H/G flag: the caller asks again
// from time to time (the servers we run offer no away-notify capability). Linked servers
// pass on only that a user is away; the text comes from a WHOIS answered by the user's own
// server, which a newly away user's mode change waits for (kAwayTextWaitMillis at most).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.h"
#include "bridge/message.h"
#include "bridge/nick.h"

// How long a joiner's lines wait for their real name at most.
inline constexpr int64_t kRealNameWaitMillis = 10000;
// The most LAN packets that wait for real names; beyond, the longest waiting user is shown.
inline constexpr std::size_t kMostHeldActs = 1000;
// The nicknames one WHOIS asks for: ngircd answers for three and leaves the others out.
inline constexpr std::size_t kWhoisTargets = 3;
// More joiners than one WHOIS asks for, in channels of at most this many users (or of
// kWhoLinesPerJoiner for each joiner), are asked for by the channels' WHO.
inline constexpr std::size_t kSmallChannelUsers = 200;
inline constexpr std::size_t kWhoLinesPerJoiner = 10;
// How long a mode change to away waits for its text at most, and how long a question for
// the text is awaited.
inline constexpr int64_t kAwayTextWaitMillis = 10000;
// The users whose away text is wanted, at most (beyond, their mode goes without it), and the
// WHOIS lines that ask for them at once (a second of the server's penalty each): the next
// ones go when all those are answered.
inline constexpr std::size_t kMostAwayTextsWanted = 30;
inline constexpr std::size_t kAwayTextLines = 3;
// The topics put on the LAN whose coming back is awaited, at most.
inline constexpr std::size_t kMostTopicEchoes = 8;

// One packet for the LAN, on behalf of an IRC user (texts in code page 866).
struct LanAct {
    enum Kind { Join, Leave, Rename, Mode, Line, Action, Topic, Info, WhoReply };
    Kind kind = Join;
    std::string channel;   // Join, Leave, Line, Action
    std::string nick;      // the IRC user's LAN nickname (Rename: the old one)
    std::string to;        // Rename: the new nickname; Info, WhoReply: who asked
    char mode = '0';       // Join, Mode, WhoReply: '0' here, '2' away
    std::string text;      // Line, Action, Topic; Mode: the away text; Info: what IRC knows
    std::string host;      // Info
    std::string user;      // Info
    std::string channels;  // Info: the LAN channels, as an information sheet lists them

    bool operator==(const LanAct&) const = default;
};

struct IrcUsersOutput {
    std::vector<LanAct> lan;
    std::vector<IrcMessage> irc;  // requests for the bridge's own connection (WHO, WHOIS)
};

// What the bridge tells the table about its world.
struct IrcUsersHooks {
    // Whether the LAN has `cp866` already (a LAN user, or the own nickname).
    std::function<bool(const std::string& cp866)> lan_nick_taken;
    // Whether an IRC nickname is one of this bridge's own puppets.
    std::function<bool(std::string_view irc_nick)> own_puppet;
    // The real name of the bridge's own connection: a user with it is a connection of this
    // bridge that the server still holds (lost, and not yet timed out), never an IRC user.
    std::string own_realname;
    // The LAN channel an IRC channel carries, or an empty text.
    std::function<std::string(std::string_view irc_channel)> lan_channel;
    // The time now, in milliseconds of a steady clock: when a real name was asked for.
    int64_t now_ms = 0;
};

class IrcLanUsers {
  public:
    // `main_channel` is the IRC channel of "#Main", whose topic is the LAN's.
    IrcLanUsers(std::string main_channel, std::string own_nick);

    // The bridge's own connection joined `irc_channel`: its users are followed from now, and
    // a WHO for it is to be sent.
    IrcUsersOutput Follow(std::string_view irc_channel, const IrcServerInfo& info);
    // One line received on the bridge's own connection.
    IrcUsersOutput Apply(const IrcMessage& m, const IrcServerInfo& info,
                         const IrcUsersHooks& hooks);
    // The connection was lost: everybody shown leaves every LAN channel, nothing is followed.
    IrcUsersOutput Lost(const IrcServerInfo& info, const IrcUsersHooks& hooks);
    // While quiet (another bridge speaks for the LAN) nobody is shown and nothing goes to
    // the LAN; when it ends, everybody known is shown.
    IrcUsersOutput SetQuiet(bool quiet, const IrcServerInfo& info, const IrcUsersHooks& hooks);
    bool Quiet() const { return quiet_; }
    // The WHOs that refresh the away flags of every followed channel.
    std::vector<IrcMessage> Refresh() const;
    // The lines that ask for the joiners' real names (WHOIS, several a line, or a small
    // channel's WHO) and for away texts (WHOIS of their server, several a line): the caller
    // takes them a moment after a join or a WHO, so that users found together are asked for
    // together.
    bool HasQuestions() const;
    std::vector<IrcMessage> TakeQuestions(int64_t now_ms);
    // Shows whoever has waited kRealNameWaitMillis for a real name, and the away of whoever
    // has waited kAwayTextWaitMillis for its text; and the time that is due next (INT64_MAX:
    // nobody waits).
    IrcUsersOutput Expire(const IrcServerInfo& info, const IrcUsersHooks& hooks);
    int64_t NextExpiry() const;

    struct Shown {
        std::string lan_nick;
        std::string irc_nick;
        char mode;
    };
    std::vector<Shown> ShownUsers() const;
    // The IRC nickname of the user shown as `lan_nick`, or an empty text.
    std::string IrcNickOf(const std::string& lan_nick) const;
    std::string LanNickOf(std::string_view irc_nick, const IrcServerInfo& info) const;
    // The WHOIS that answers `requester`'s InfoRequest to `lan_nick`; nothing for a user not
    // shown. The answer comes as an Info act when the WHOIS ends.
    IrcUsersOutput AskInfo(const std::string& lan_nick, const std::string& requester);
    // The original LAN nicknames (code page 866) of the channel users that are another
    // bridge's puppets (none while a connection of this bridge lingers: the puppets that
    // linger with it are its own; nor those from our own host, see IsOwnGhost), and the LAN forms
    // of the plain users' IRC nicknames.
    std::vector<std::string> OtherPuppets(const IrcUsersHooks& hooks) const;
    std::vector<std::string> PlainUsers(const IrcUsersHooks& hooks) const;

    // A TopicChange heard on the LAN: the TOPIC for IRC, or false when it is a topic this
    // table put on the LAN, come back (even after a later one), or the topic IRC has already.
    bool TopicForIrc(const std::string& cp866, IrcMessage& topic);
    // The topic the LAN last had (code page 866), from this bridge or heard there; a topic
    // from IRC goes to the LAN only when it differs. The caller keeps it across connections.
    const std::string& LanTopic() const { return lan_topic_; }
    void SetLanTopic(std::string cp866) { lan_topic_ = std::move(cp866); }

    std::size_t Count() const { return users_.size(); }
    std::size_t TakeLeftOut();

  private:
    struct User {
        std::string nick;  // IRC, as last seen
        std::string lan_nick;
        std::string user, host, server, realname;
        bool real_known = false;
        bool waiting = false;  // for its real name: not shown, its lines held
        int64_t asked_at = 0;
        bool away = false;
        // Away texts (code page 866): known when the user's own server told it; wanted (to
        // be asked of that server, or asked) when not; held, the LAN not yet told of the
        // away, while its text is wanted.
        std::string away_text;
        bool text_known = false;
        bool text_wanted = false;
        bool text_asked = false;
        bool away_held = false;
        int64_t text_wanted_at = 0;
        int64_t text_asked_at = 0;
        bool shown = false;
        bool hidden = false;             // one of our own puppets
        std::set<std::string> channels;  // folded IRC channels the user is in
        std::set<std::string> shown_in;  // folded IRC channels announced on the LAN
    };
    struct Whois {
        std::vector<std::string> requesters;
        std::string lan_nick;
        std::string user, host, server, realname, away;
        std::vector<std::string> channels;
    };

    User* Find(std::string_view irc_nick, const IrcServerInfo& info);
    // A LAN act held behind a user waiting for a real name: `key` (the user's folded IRC
    // nickname) names the user whose LAN nickname `act` is to carry; empty once it is known.
    struct Held {
        std::string key;
        std::string folded_channel;
        LanAct act;
    };

    void Show(User& u, const IrcServerInfo& info, const IrcUsersHooks& hooks, IrcUsersOutput& out);
    // What the LAN is to see next: sent, or held behind what waits for a real name.
    void Emit(LanAct act, IrcUsersOutput& out);
    // The user waits no more: shown (its joins where its first held line is), its held lines
    // given its LAN nickname, and what no longer waits sent.
    void Resolve(User& u, const std::string& key, const IrcServerInfo& info,
                 const IrcUsersHooks& hooks, IrcUsersOutput& out);
    void Release(IrcUsersOutput& out);
    bool HasHeld(const std::string& key) const;
    // The LAN nickname the user is to have now.
    std::string LanNickFor(const User& u, const IrcServerInfo& info,
                           const IrcUsersHooks& hooks) const;
    // Keeps a real name the server told; true when it was not known so.
    static bool TakeRealName(User& u, std::string realname);
    // A shown user's LAN nickname made what it is to be now, with a NickChange when it moves.
    void FollowName(User& u, const std::string& key, const IrcServerInfo& info,
                    const IrcUsersHooks& hooks, IrcUsersOutput& out);
    void Unshow(User& u, const IrcUsersHooks& hooks, IrcUsersOutput& out);
    void JoinShown(User& u, const std::string& folded_channel, const IrcUsersHooks& hooks,
                   IrcUsersOutput& out);
    void LeaveChannel(const std::string& nick, const std::string& folded_channel,
                      const IrcServerInfo& info, const IrcUsersHooks& hooks, IrcUsersOutput& out);
    void TopicFromIrc(const std::string& utf8, IrcUsersOutput& out);
    void PutTopic(const std::string& cp866, IrcUsersOutput& out);
    void Who(const IrcMessage& m, const IrcServerInfo& info, const IrcUsersHooks& hooks,
             IrcUsersOutput& out);
    void WhoisLine(const IrcMessage& m, const IrcServerInfo& info, IrcUsersOutput& out);
    // What a WHOIS tells of a user followed: its real name, server and away flag.
    void RealNameLine(const IrcMessage& m, const IrcServerInfo& info, const IrcUsersHooks& hooks,
                      IrcUsersOutput& out);
    bool IsOwn(std::string_view nick, const IrcServerInfo& info) const;
    // Away texts: wanted for a user found away, told to the LAN with its mode, and no longer
    // wanted once answered (or given up on, or back).
    void WantAwayText(User& u, const std::string& key, int64_t now_ms, IrcUsersOutput& out);
    void TellAway(User& u, IrcUsersOutput& out);
    void AwayTextAnswered(User& u, IrcUsersOutput& out);
    void ForgetAwayText(User& u);
    void DropUnwanted();
    std::vector<IrcMessage> RealNameQuestions(int64_t now_ms);
    std::vector<IrcMessage> AwayQuestions(int64_t now_ms);
    // What a WHOIS of a user's own server tells of its away.
    void AwayTextLine(const IrcMessage& m, const IrcServerInfo& info, IrcUsersOutput& out);
    // A puppet from the host the server shows for our own connection: one of ours from an
    // earlier run that the server still holds (the machine lost power or its network), never
    // another bridge's, which runs on a machine of its own.
    bool IsOwnGhost(const User& u) const;

    std::string main_;
    std::string own_;
    std::string own_host_;  // as the server shows our own connection (our JOIN, our WHO line)
    bool quiet_ = false;
    std::map<std::string, IrcChannelUsers> channels_;   // by folded name
    std::map<std::string, std::string> channel_names_;  // folded -> as joined
    std::map<std::string, User> users_;                 // by folded nickname
    std::map<std::string, Whois> whois_;                // by folded nickname
    std::map<std::string, std::string> by_lan_;         // shown LAN nickname -> folded IRC
    std::string irc_topic_lan_;           // the IRC topic as the LAN writes it (code page 866)
    std::deque<std::string> echoes_;      // topics put on the LAN, until they come back
    std::string irc_topic_;               // the IRC topic as last known (UTF-8)
    std::string lan_topic_;               // the topic the LAN last had (code page 866)
    std::vector<std::string> to_ask_;     // joiners to ask for their real names (IRC nicknames)
    std::deque<std::string> away_texts_;  // folded nicknames whose away text is wanted
    std::set<std::string> listing_;       // folded channels whose WHO has not ended yet
    std::deque<Held> held_;
    bool releasing_ = false;  // Emit sends at once: what it sends is the held one's turn
    std::size_t left_out_ = 0;
};

// Whether another bridge speaks for this LAN: of the LAN users this bridge lists (leaving out
// the IRC users it shows itself and names that plain IRC users have), at least one, and at
// least half, are in the channel as another bridge's puppets.
bool OtherBridgeSpeaksForLan(const std::vector<std::string>& lan_users,
                             const std::vector<std::string>& other_puppets,
                             const std::vector<std::string>& plain_irc_users);

// Whether this bridge relays, or stays passive for another. Undecided until the channel's
// first WHO has ended and the LAN has had its time to answer the bridge's start: before, the
// LAN users may not be listed yet, and a LAN that lists nobody looks like one nobody speaks for.
enum class BridgeRole { Undecided, Active, Passive };
BridgeRole DecideBridgeRole(bool channel_listed, bool lan_heard,
                            const std::vector<std::string>& lan_users,
                            const std::vector<std::string>& other_puppets,
                            const std::vector<std::string>& plain_irc_users);

// The LAN channel an IRC channel carries: "#Main" for `main_channel`, "#NAME" for
// "MAIN-NAME" (NAME in code page 866); an empty text for any other channel, and for a NAME
// that no LAN channel name can hold (control characters, longer than 30 bytes).
std::string LanChannelForIrc(std::string_view irc_channel, std::string_view main_channel,
                             IrcCasemapping casemapping);
// And back: "#Main" is `main_channel`, "#NAME" is "MAIN-NAME" (UTF-8).
std::string IrcChannelForLan(std::string_view lan_channel, std::string_view main_channel);

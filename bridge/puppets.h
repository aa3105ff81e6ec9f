#pragma once

// The LAN's users on IRC. Each LAN user the bridge hears of gets an IRC connection of its own
// (a puppet), up to a cap, so that IRC shows them as people: a puppet joins the IRC channel of
// each LAN channel its user is seen in, parts and quits as its user leaves, renames, is away
// while its user is, and says its user's lines. Users beyond the cap are carried by the
// bridge's own connection as "<nick> text".
//
// The table decides only: it says what to do as orders, and its caller owns the connections
// and carries the orders out. LAN nicknames, channels and texts are code page 866; IRC ones
// UTF-8. Puppets are numbered from 1, a number never used twice.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/message.h"
#include "bridge/nick.h"

// The USER name of every puppet (the server may put "~" before it).
inline constexpr const char* kPuppetUser = "tessarine";
// A NOTICE that carries a personal message starts so.
inline constexpr std::string_view kPersonalMessageMark = "[message] ";
// The most LAN users followed; a LAN that names more (the user list holds as many) gets no
// more puppets and no relays for them.
inline constexpr std::size_t kMostPuppetUsers = 65536;
// The most channels followed for one user, "#Main" among them: a LAN program's conversations.
inline constexpr std::size_t kMostUserChannels = 20;

struct PuppetOrder {
    enum class Kind {
        Connect,   // make puppet `puppet`'s connection as `nick` with real name `text`
        Greeting,  // what its connection says on each registration: `lines`
        Send,      // `lines` on puppet `puppet`'s connection
        Want,      // puppet `puppet`'s connection wants `nick` from now on (and takes it back)
        Quit,      // end puppet `puppet`'s connection with QUIT `text`
        Relay,     // `lines` on the bridge's own connection
        Note,      // a transcript line, `text`
    };
    Kind kind = Kind::Send;
    int puppet = 0;
    std::string nick = {};
    std::string text = {};
    std::vector<IrcMessage> lines = {};
};

class PuppetTable {
  public:
    // `channel_for` maps a LAN channel to its IRC channel (an empty text: none carries it);
    // `most` caps the puppets.
    PuppetTable(std::function<std::string(const std::string&)> channel_for, int most);

    // What the server says of itself (NICKLEN, CASEMAPPING), and the bridge's own nickname
    // (for the room its relays leave).
    void SetServer(const IrcServerInfo& info) { info_ = info; }
    void SetBridgeNick(std::string nick) { bridge_nick_ = std::move(nick); }

    // What the LAN said. A user heard of for the first time gets a puppet (when there is room
    // and the bridge is not passive).
    void Listed(const std::string& nick, char mode);
    // Gone from the user list: which may be a move, the same nickname listed again at once,
    // so it is settled by the next call of any other kind (or Settle).
    void Unlisted(const std::string& nick);
    void Settle();
    // The user list was emptied to be filled again by who answers ("/who"): each user but
    // `keep` who has not shown itself again by Answered is gone.
    void Cleared(const std::string& keep);
    void Answered();
    void Joined(const std::string& nick, const std::string& channel);
    void Left(const std::string& nick, const std::string& channel);
    void Renamed(const std::string& from, const std::string& to);
    void ModeChanged(const std::string& nick, char mode, const std::string& status_text);
    // The LAN tells a user's auto-answer text besides a mode change too: a read receipt with
    // the reader's mode, an information sheet (`mode` 0) with the text alone, which is the
    // away text only while the user is away (back, a program keeps its last one).
    void StatusTold(const std::string& nick, char mode, const std::string& status_text);
    void Line(const std::string& nick, const std::string& channel, const std::string& text,
              bool action);
    // A private line or a personal message from LAN user `nick` to IRC user `irc_nick`.
    void Private(const std::string& nick, const std::string& irc_nick, const std::string& text,
                 bool action);
    void Personal(const std::string& nick, const std::string& irc_nick, const std::string& text);

    // While passive (another bridge carries this LAN, or it is not known yet whether one
    // does) no puppet runs and nothing is relayed; the users are still followed, and get
    // their puppets when it ends. Being told what holds already is no call at all (it
    // settles nothing).
    void SetPassive(bool passive);
    // Every puppet quits with `text`.
    void Stop(const std::string& text);

    // What a puppet's own connection said: the server took it as `irc_nick`, it lost the
    // server, or a line came (its nickname's changes and refusals are followed, and a KICK
    // keeps it out of that channel until its user is seen there again).
    void Registered(int puppet, const std::string& irc_nick);
    void Lost(int puppet);
    void Received(int puppet, const IrcMessage& message);

    std::vector<PuppetOrder> TakeOrders();

    // Whether `irc_nick` is, or may be about to be, one of the puppets' nicknames.
    bool IsPuppet(std::string_view irc_nick) const;
    // The LAN user puppet `puppet` speaks for, and its IRC nickname now; nullptr for a puppet
    // that is gone.
    const std::string* LanNickOf(int puppet) const;
    const std::string* IrcNickOf(int puppet) const;
    std::size_t Puppets() const { return puppets_.size(); }

  private:
    struct User {
        char mode = '0';
        std::string status_text;
        std::set<std::string> channels;  // LAN channels it was seen in
        int puppet = 0;                  // 0: none
        bool unconfirmed = false;        // not heard of since the list was emptied
    };
    struct Puppet {
        std::string lan_nick;
        std::string connected_as;  // the nickname its connection registers with
        std::string irc_nick;      // as the server has it, once registered
        std::string wanted;        // a NICK not yet confirmed
        int suffix = 0;            // tries of the wanted nickname with a number
        bool registered = false;
        bool away = false;  // what its greeting and the server were told
    };

    // The IRC channel that carries `lan_channel`, or an empty text for none.
    std::string IrcChannel(const std::string& lan_channel) const;
    User* Find(const std::string& nick);
    // The user's entry, made when new; nullptr when no more users are followed.
    User* Seen(const std::string& nick);
    // The user, seen in `channel` (made when new, joining it when it was not there); nullptr
    // when it is not followed there.
    User* Enter(const std::string& nick, const std::string& channel);
    // Gives the user a puppet when it has none and one may run.
    void Animate(const std::string& nick, User& user);
    void Quit(User& user, const std::string& text);
    void Leave(const std::string& nick);
    void Greet(int id, const User& user);
    void Say(int id, std::vector<IrcMessage> lines);
    // The away line for the user's mode: AWAY with its text, or AWAY alone for back.
    IrcMessage Away(const User& user) const;
    std::string BaseNick(const std::string& lan_nick) const;
    void WantNick(int id, Puppet& puppet, std::string nick);
    // The nickname for the user becomes `base`: its connection registers with it and takes
    // it back whenever the server frees it.
    void Rebase(int id, Puppet& puppet, const std::string& base);
    // The lines that carry `text` to `target`, from the user's puppet or relayed with
    // `relay_prefix` before them; each starts with `mark`.
    std::vector<IrcMessage> Carry(const std::string& verb, const std::string& target,
                                  const std::string& sender, const std::string& text, bool action,
                                  std::string_view mark, const std::string& relay_prefix) const;
    // Sends `text` from `nick`'s puppet, or relays it when the user has none.
    void Speak(const std::string& nick, User& user, const std::string& verb,
               const std::string& target, const std::string& text, bool action,
               std::string_view mark);

    std::function<std::string(const std::string&)> channel_for_;
    int most_;
    IrcServerInfo info_;
    std::string bridge_nick_;
    bool passive_ = false;
    bool told_cap_ = false;
    int next_id_ = 1;
    std::optional<std::string> unlisted_;
    std::map<std::string, User> users_;  // in order, so that what is done for all is too
    std::map<int, Puppet> puppets_;
    std::vector<PuppetOrder> orders_;
};

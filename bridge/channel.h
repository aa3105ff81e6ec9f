#pragma once

// Who is in the bridged IRC channel, as the server tells it (NAMES, JOIN, PART, QUIT, KICK,
// NICK), and what changed with each line: the IRC users the LAN is to see.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/message.h"
#include "bridge/nick.h"

// The most users kept for one channel; further ones are counted, not kept, so that a channel
// of any size holds the bridge to a bounded memory.
inline constexpr std::size_t kMostIrcChannelUsers = 10000;

enum class IrcUserChangeKind { Joined, Left, Renamed };

struct IrcUserChange {
    IrcUserChangeKind kind = IrcUserChangeKind::Joined;
    std::string nick;      // as it came first (a later line may write it in another case)
    std::string new_nick;  // Renamed: the new one
    std::string user;      // Joined from a JOIN: the user name and host of its source
    std::string host;
    bool netsplit = false;  // Left in a QUIT that names two servers: a link between them broke
};

class IrcChannelUsers {
  public:
    IrcChannelUsers(std::string channel, std::string own_nick);

    // The changes one received line makes; the lines of other channels and our own nickname's
    // comings and goings make none (our own NICK is followed, so that it stays ours).
    std::vector<IrcUserChange> Apply(const IrcMessage& message, const IrcServerInfo& info);
    // Everybody leaves: the connection was lost.
    std::vector<IrcUserChange> Clear();

    std::size_t Count() const { return users_.size(); }
    // How many were left out for the limit since the last call.
    std::size_t TakeLeftOut();
    bool Has(std::string_view nick, const IrcServerInfo& info) const;

  private:
    bool Add(std::string_view nick, const IrcServerInfo& info);
    // The nickname as it was kept, or an empty text when `nick` was not there.
    std::string Remove(std::string_view nick, const IrcServerInfo& info);
    bool IsOwn(std::string_view nick, const IrcServerInfo& info) const;

    std::string channel_;
    std::string own_;
    std::unordered_map<std::string, std::string> users_;  // by folded nickname
    std::size_t left_out_ = 0;
};

// Whether a QUIT's reason is a netsplit's: two server names ("irc1.test irc2.test").
bool IsNetsplitReason(std::string_view reason);

// The nickname of a message's source ("nick!user@host" or a server name).
std::string_view IrcSourceNick(std::string_view source);

#pragma once

// One connection to an IRC server, on a thread of its own: it connects (over TLS for
// ircs://), registers, answers the server's PINGs, joins its channels, reconnects after a loss
// with a growing wait, paces what it writes, and hands everything it receives to the main
// thread in batches, as the ReceiveThread hands over datagrams: the delivery function runs on
// the connection's thread and returns when the main thread has handled the batch, so a burst
// waits in the system's queue rather than in ours.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/message.h"
#include "bridge/nick.h"
#include "bridge/url.h"

enum class IrcEventKind {
    Connected,     // the transport is up (and the certificate verified): `text` the server
    Registered,    // the server took us: `text` the nickname, `info` what it told of itself
    Joined,        // the server confirmed our JOIN of `text`
    Message,       // any other line received
    Lost,          // the connection ended: `text` why
    Reconnecting,  // the next attempt is in `number` ms
    Dropped,       // `number` lines waiting to be written were dropped for the backlog's limit,
                   // or (`text` why) because the connection ended first
    Refused,       // `number` received lines were too long, held NUL or CR, or did not parse
};

struct IrcEvent {
    IrcEventKind kind = IrcEventKind::Message;
    IrcMessage message;
    std::string text;
    int64_t number = 0;
    IrcServerInfo info;
};

// How long a stopped connection goes on sending the lines still queued before it quits.
inline constexpr int64_t kIrcDrainMillis = 60000;

struct IrcConnectionConfig {
    IrcUrl url;
    // Wanted (SetNick changes it); while the server refuses it another is taken, and the
    // wanted one is taken back once it is freed.
    std::string nick;
    std::string user;                   // the USER name
    std::string realname;               // UTF-8
    std::vector<std::string> channels;  // with their '#', joined once registered
    // Called on the connection's thread with 1 to kIrcDeliveryBatch events in order; returns
    // when they have been handled. The events are the thread's and are reused after it.
    std::function<void(const IrcEvent* events, int count)> deliver;
    // The wait before reconnection `attempt` (0 first); the default is IrcReconnectMillis with
    // a random jitter. Tests shorten it.
    std::function<int64_t(int attempt)> reconnect_millis;
    // Called on the connection's thread as its last act, after the last delivery: a caller
    // that must serve the deliveries while it waits for the end waits for this.
    std::function<void()> ended;
    // No line from the server for this long: a PING; as long again without one: lost.
    int64_t quiet_millis = 120000;
    // While registered under another nickname than the wanted one, ISON asks this often
    // whether the wanted one is free (a holder's QUIT or NICK seen in a channel is a sooner
    // sign).
    int64_t reclaim_millis = 45000;
    // How long a Stop with `drain` goes on sending the lines still queued; tests shorten it.
    int64_t drain_millis = kIrcDrainMillis;
};

inline constexpr int kIrcDeliveryBatch = 64;
// The longest line taken in, CR LF aside: a body of kIrcBodyBytes after tags of kIrcTagBytes.
inline constexpr std::size_t kIrcLongestLine = kIrcTagBytes + 1 + kIrcBodyBytes;

class IrcConnection {
  public:
    explicit IrcConnection(IrcConnectionConfig config);
    // Stops the thread (a QUIT goes out first when connected) and waits for it, so a delivery
    // function must not wait for the thread that destroys the connection without serving it.
    ~IrcConnection();
    IrcConnection(const IrcConnection&) = delete;
    IrcConnection& operator=(const IrcConnection&) = delete;

    // Starts the thread; false when the system refuses one.
    bool Start();
    // Queues a line for writing, paced, once registered; any thread. False when no line can
    // carry `message` (see FormatIrcMessage); nothing is queued then.
    bool Send(const IrcMessage& message);
    // Replaces the lines said each time the server takes us, after the configured channels'
    // JOINs and before any queued line: the channels and away state a LAN user's connection
    // has come to, so that after a reconnection they hold again before its lines go out. Any
    // thread; lines no line can carry are left out.
    void SetGreeting(const std::vector<IrcMessage>& lines);
    // The nickname wanted from now on: registered with after a loss, and taken back whenever
    // the server frees it. Any thread; a NICK to take it now is the caller's to send.
    void SetNick(const std::string& nick);
    // Ends the connection with QUIT `text` and the thread after it; any thread, returns at once.
    // With `drain` the lines still queued go first, paced as ever, for `drain_millis` at
    // most, while the connection holds (it does not reconnect for them); those left then are
    // not sent, and a Dropped event counts them. Without, or when called again without, QUIT goes
    // now.
    void Stop(const std::string& text = "", bool drain = false);
    // Takes a stop back while its QUIT has not gone out: the connection goes on as it was,
    // says its greeting again and tells Registered again when it is registered (else it does
    // as it registers). False when it is too late: the QUIT went out or the thread ends.
    bool Resume();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

#pragma once

// The chat socket and both directions of traffic: every packet is broadcast to each of the
// destinations on ChatPort, and the ReceiveThread takes every datagram that arrives on the
// port (the program's own broadcasts included) through the CopyFilter, the FloodFilter and
// the decoder to the dispatcher.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct DestinationSetting;

// The destination port of every send, read at each send; the bind uses its value when the
// socket is opened. Low 16 bits used.
extern std::atomic<int32_t> ChatPort;
// Set to 1 (then WakeReceiveThread) to end the ReceiveThread.
extern std::atomic<int32_t> ReceiveStopFlag;
// The FloodFilter is applied while this is exactly 1.
extern std::atomic<int32_t> FloodProtection;
// Filling the OutgoingRecord and sending it is one unit under this lock; so is moving the
// chat socket to another port. Never held while waiting for anything else.
extern std::mutex SendLock;

// The receive queue asked of the system unless the user sets another (RCVBUF), so that a
// burst of replies from a large LAN waits instead of being lost.
constexpr int kReceiveQueueBytes = 4 * 1024 * 1024;
// What OpenChatSocket asks for from now on: bytes of datagrams the queue may hold
// (kReceiveQueueBytes at start; anything below 1 means that).
void SetReceiveQueueRequest(int bytes);
// Once the socket is open: the bytes the system granted (what it holds for datagrams, as
// asked: the system counts twice that for its own bookkeeping), and the line that says so
// when that is less than was asked ("" otherwise). The line is reported when the socket
// opens; whoever shows the chat shows it again once it can.
int ReceiveQueueGranted();
std::string ReceiveQueueNotice();
// Datagrams the system dropped because the receive queue was full, counted since the
// start over every socket the chat used; the ReceiveThread learns of them with the
// datagrams that follow them.
uint64_t ReceiveDropCount();
// Largest datagram sent and received.
constexpr int kEncodeBufferBytes = 2048;
constexpr int kReceiveBufferBytes = 8192;

// Opens a UDP socket with SO_BROADCAST and SO_REUSEADDR, binds it to 0.0.0.0:port and
// makes it the chat socket. 1 on success; 3 when no socket can be made or set up for
// broadcasts; 4 when the bind fails (2, a sockets library that cannot start, does not
// happen here). A set-up step that fails is reported (below); one that only costs the
// sharing of the port or a larger receive queue is reported and the socket opened all the
// same. Called again with another port it moves the chat socket there between two
// datagrams (the descriptor number stays); on failure the socket in use is kept. Must not
// be called with the SendLock held.
int OpenChatSocket(int port);
// Closes the chat socket and the wake-up descriptor; the ReceiveThread must have ended.
void CloseChatSocket();
// The chat socket's descriptor, or -1.
int ChatSocketDescriptor();

// Sets the destinations of every send (255.255.255.255 at start) from the BCAST setting
// (protocol/destinations.h): the addresses listed and, with "auto", the directed broadcast of
// every up, broadcast-capable interface. The interfaces are looked at now, again at send
// time once the last look is kInterfaceLookMillis old, and after a send that failed once it
// is kFailedLookMillis old (whatever the setting: the ReceiveThread tells this machine's
// addresses by the last look); when "auto" finds nothing and nothing is listed, sends go to
// 255.255.255.255, whose failure then says that there is no network. False, and nothing
// changed, for a setting that names nothing to send to.
bool SetBroadcastDestinations(const DestinationSetting& setting);
constexpr int64_t kInterfaceLookMillis = 3000;
constexpr int64_t kFailedLookMillis = 100;
// One destination: any dotted IPv4 address, e.g. a directed broadcast or 127.255.255.255.
// False, and nothing changed, for text that is no such address.
bool SetBroadcastAddress(const char* address);
// The destinations in use, dotted and separated by ", ", for the user's lines; and as
// addresses (network byte order).
std::string BroadcastDestinationsText();
std::vector<uint32_t> BroadcastDestinations();
// Called when a look at the interfaces (with "auto") finds a set of destinations other than
// the one in use, on the sending thread, after the change and with the SendLock held for a
// send: it may ask BroadcastDestinationsText but must not take the SendLock. Not called by
// SetBroadcastDestinations. nullptr for none.
using DestinationsChangedHook = void (*)();
void SetDestinationsChangedHook(DestinationsChangedHook hook);

// Encodes the OutgoingRecord as `type` and broadcasts it; reports failures (below) as
// "Error making packet %c, error %d" and "SEND error: %s". Callers hold the SendLock.
void SendPacket(int32_t type);
// Where SendPacket hands its encoded bytes instead of the socket: a test of the chat sees
// what would go on the wire without one. nullptr (the default) sends on the chat socket.
using PacketSink = void (*)(const unsigned char* data, int length);
void SetPacketSink(PacketSink sink);
// Told of every packet sent, with 0 or the errno of a send that failed (after the failure has
// been reported), on the sending thread with the SendLock held: the chat's reachability
// watch hears of it there. A packet a sink took counts as sent, and so does one that some of
// several destinations took: the errno comes only when every one of them failed. nullptr for
// none.
using SendHook = void (*)(int error);
void SetSendHook(SendHook hook);
// As SendPacket, but the datagram goes out `delay_millis` from now (the transport's clock),
// sent by the ReceiveThread, which wakes for it; the SendHook is not told of it. Encoded
// now, so a record changed meanwhile changes nothing. With no delay, or when
// kDeferredPackets are waiting already, it goes out at once. Callers hold the SendLock.
void SendPacketAfter(int32_t type, int64_t delay_millis);
constexpr int kDeferredPackets = 512;
// Sends every deferred datagram that is due by the transport's clock, in due order. Takes
// the SendLock; must not be called with it held. The ReceiveThread calls it; a test
// without the thread calls it after moving its clock on.
void SendDuePackets();
// Milliseconds until the next deferred datagram is due (0 when one is due now), or -1
// when none is waiting.
int64_t MillisUntilNextDue();
// Deferred datagrams not yet sent.
int DeferredCount();
// The due times of those, in milliseconds from now, in no particular order.
std::vector<int64_t> DeferredDelays();
// Forgets them unsent (the chat socket closes).
void DropDeferredPackets();

// Asked before each packet is encoded, on the sending thread with the SendLock held: false
// holds the packet back unsent (the chat limits its answers to the network there). It must
// not take the SendLock. nullptr (the default): every packet goes.
using SendGate = bool (*)(int32_t type);
void SetSendGate(SendGate gate);
// Sends the bytes to each destination on ChatPort; a destination that fails does not keep
// the datagram from the others. 0, or -1 after reporting each failure (naming the destination
// when there are several).
int BroadcastDatagram(const unsigned char* data, int length);

// A failure report is one line on standard error and, when a sink is set, also goes to the
// sink (the program points it at the transcript of a window). The same text is reported at
// most once in kReportRepeatMillis, so a failing network cannot bury the transcript. The
// sink is called on the reporting thread, with the SendLock held for a send; nullptr for
// none.
using TransportReportSink = void (*)(const char* line);
void SetTransportReportSink(TransportReportSink sink);
constexpr int64_t kReportRepeatMillis = 10000;
// Where that limit's time comes from: monotonic milliseconds (the steady clock by default).
// Setting a clock, or nullptr for the default, forgets the reports made so far.
using TransportClock = int64_t (*)();
void SetTransportClock(TransportClock clock);

// Receives one datagram (blocking), writes its source's dotted address into `address`
// (at least 16 bytes) and returns its length, or -1 leaving `address` alone.
int ReceiveDatagram(unsigned char* buffer, int capacity, char* address);

// How a datagram reached this machine: the interface it came in by and the address it
// was sent to (a broadcast, or one of this machine's), both 0 when the system did not say.
struct ArrivalPath {
    int interface = 0;
    uint32_t destination = 0;  // network byte order
    bool operator==(const ArrivalPath&) const = default;
};
// As ReceiveDatagram, with the path, for a datagram that is waiting: -1 at once when none is.
int ReceiveWaiting(unsigned char* buffer, int capacity, char* address, ArrivalPath& path);

// The most datagrams the ReceiveThread decodes before it hands them over.
constexpr int kReceiveBatch = 64;
// Batches out at once: while the dispatcher handles one, the ReceiveThread fills the next.
// When all of them are out, the thread stops reading and a burst waits in the system's queue
// rather than in ours, so what we hold stays bounded.
constexpr int kBatchesInFlight = 3;

struct PacketRecord;
// The dispatcher is reached through this one function: the ReceiveThread calls it with the
// datagrams it has decoded since the last call (1 to kReceiveBatch records, in arrival
// order), once per batch. The records stay the dispatcher's until it calls
// ReleaseReceivedBatch, which gives back the oldest batch out; so a dispatcher that handles
// batches in the order given may pass them to another thread and return at once. The
// program plugs in its dispatcher at start-up; until something is set, received packets go
// nowhere. Set it before starting the thread.
using DispatchFunction = void (*)(const PacketRecord* records, int count);
void SetDispatchFunction(DispatchFunction dispatch);
// The oldest batch handed to the dispatcher is done with: its records may be reused.
void ReleaseReceivedBatch();

// The thread procedure: waits in poll() on the chat socket and the wake-up descriptor (until
// the next deferred datagram is due, which it then sends); then takes every datagram that is
// waiting (up to kReceiveBatch), filters (the copies of one send that came by several paths,
// then floods) and decodes each, and dispatches them as one batch, until it finds
// ReceiveStopFlag set; while kBatchesInFlight batches are out it waits for one to be
// released. Uses no processor while idle and allocates nothing. A caller that needs
// per-thread set-up (a message queue) wraps it.
void ReceiveThread();
// Makes a waiting ReceiveThread look at ReceiveStopFlag (and at the chat socket) at once,
// whether it waits for traffic or for a batch to come back.
void WakeReceiveThread();

/*
 * Runs an IRC client connection on a thread of its own: address lookup, TLS, registration, the
 * exchange of lines, and a new attempt after a loss until it is stopped. Callers leave lines and
 * wishes in State under `lock` and write to the `wake` eventfd, which ends the thread's poll. Run
 * calls Session, whose loop fills `out` through Refill, sends it with WriteAll and reads with
 * ReadAll, which passes whole lines to Take and Handle. Events gather in `batch` and reach
 * config.deliver on that same thread.
 */
#include "bridge/connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "bridge/pacing.h"

namespace {

// The steady clock does not jump when the system time is set, so deadlines and silence measured
// with it hold.
int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int64_t kConnectMillis = 30000;
// After QUIT, how long the server may take to close before we do.
constexpr int64_t kQuitMillis = 2000;

std::string ErrnoText(int error) {
    char text[128];
    // This is the GNU strerror_r, which may return a pointer to a constant text and leave the
    // buffer alone, so its result is used and not `text`.
    return strerror_r(error, text, sizeof text);
}

std::string TlsErrorText() {
    // Takes the earliest queued error and drops the rest, since leftovers in the thread's queue
    // would mislead a later SSL_get_error.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "the TLS handshake failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string Hex(const unsigned char* bytes, unsigned int length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Base64(std::string_view bytes) {
    // Four characters for three bytes or a part of them, plus one for the NUL that EVP_EncodeBlock
    // appends. Five bytes reserve 4 * 2 + 1 = 9, and the resize to the returned 8 takes the NUL
    // off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The SHA-256 of the certificate the server showed, kept by the verification callback: after
// a failed verification the session no longer holds it.
thread_local std::string ShownFingerprint;

// Depth 0 is the server's own certificate; those above it in the chain are passed over. Returning
// `preverified` unchanged leaves OpenSSL's verdict as it was, so this callback only takes notes
// for Handshake's error text.
int KeepFingerprint(int preverified, X509_STORE_CTX* store) {
    if (X509_STORE_CTX_get_error_depth(store) == 0) {
        if (X509* cert = X509_STORE_CTX_get_current_cert(store)) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            if (X509_digest(cert, EVP_sha256(), digest, &length) == 1)
                ShownFingerprint = Hex(digest, length);
        }
    }
    return preverified;
}

bool IsAddressLiteral(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The socket, and the TLS session over it for ircs://.
struct Link {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    bool tls_wants_write = false;  // a read could not go on before the socket takes bytes

    ~Link() { Close(); }
    // SSL_free does not close the descriptor given by SSL_set_fd, so it is closed here. Resetting
    // the members makes a second call harmless, which happens when Run closes the link and the
    // destructor closes it again, and readies the Link for the next address.
    void Close() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        if (fd >= 0) ::close(fd);
        ssl = nullptr;
        ctx = nullptr;
        fd = -1;
        tls_wants_write = false;
    }
};

// Both are negative so that they cannot be mistaken for a byte count or for the 0 that means the
// end.
enum { kWouldBlock = -2, kFailed = -1 };

std::string_view SourceNick(std::string_view source) {
    return source.substr(0, source.find('!'));
}

// >0 bytes read, 0 the end, kWouldBlock, or kFailed with `why`.
long LinkRead(Link& link, char* buffer, int capacity, std::string& why) {
    if (!link.ssl) {
        const ssize_t n = ::recv(link.fd, buffer, static_cast<std::size_t>(capacity), 0);
        if (n >= 0) return n;
        // An interrupted call is treated like an empty socket: the session's loop polls and comes
        // back.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kWouldBlock;
        why = ErrnoText(errno);
        return kFailed;
    }
    link.tls_wants_write = false;
    const int n = SSL_read(link.ssl, buffer, capacity);
    if (n > 0) return n;
    switch (SSL_get_error(link.ssl, n)) {
        case SSL_ERROR_WANT_READ:
            return kWouldBlock;
        case SSL_ERROR_WANT_WRITE:
            link.tls_wants_write = true;
            return kWouldBlock;
        // The peer ended the TLS session in the orderly way, so this counts as the end and not as
        // a failure.
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_SYSCALL:
            why = errno ? ErrnoText(errno) : "the server closed the connection mid-record";
            ERR_clear_error();
            return errno ? kFailed : 0;
        default:
            why = TlsErrorText();
            return kFailed;
    }
}

// Bytes written, kWouldBlock, or kFailed with `why`.
long LinkWrite(Link& link, const char* bytes, std::size_t length, std::string& why) {
    if (!link.ssl) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would by default end the whole process.
        const ssize_t n = ::send(link.fd, bytes, length, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kWouldBlock;
        why = ErrnoText(errno);
        return kFailed;
    }
    const int n =
        SSL_write(link.ssl, bytes, static_cast<int>(std::min<std::size_t>(length, 16384)));
    if (n > 0) return n;
    const int error = SSL_get_error(link.ssl, n);
    // Either direction may hold up a TLS write. The caller keeps its bytes and offers them again
    // on the next turn of the loop.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return kWouldBlock;
    why = error == SSL_ERROR_SYSCALL && errno ? ErrnoText(errno) : TlsErrorText();
    return kFailed;
}

}  // namespace

// Shared by the callers' threads and the connection's thread. The members after `lock` need it
// held; those from `link` on belong to the connection's thread while it runs and are used without
// a lock.
struct IrcConnection::State {
    IrcConnectionConfig config;
    std::thread thread;
    int wake = -1;
    std::atomic<bool> stopping{false};

    std::mutex lock;  // guards the seven below
    IrcBacklog backlog;
    std::string quit_text;
    int64_t drain_until = 0;  // once stopping: the backlog goes out until then, then QUIT
    bool quitting = false;    // the stop is final: a QUIT goes out, or the thread ends
    bool resumed = false;     // a stop was taken back: the greeting is said again
    std::vector<std::string> greeting;
    std::string wanted;  // the nickname to have

    // The thread's own.
    Link link;
    IrcPacer pacer;
    std::deque<std::string> urgent;  // registration, PONG, JOIN, QUIT: before the backlog
    std::string out;                 // bytes on their way to the socket
    std::string in;                  // bytes received and not yet a whole line
    bool discarding = false;         // inside a line too long to take
    int refused = 0;
    bool registered = false;
    bool quit_sent = false;
    int64_t quit_at = 0;
    std::string nick;       // as the server has us
    std::string asked_for;  // what this registration started from
    int nick_tries = 0;
    int64_t next_ison = 0;    // when to ask whether the wanted nickname is free
    bool reclaiming = false;  // a NICK for the wanted one is on its way
    bool sasl_done = false;
    IrcServerInfo info;
    int64_t last_heard = 0;
    bool pinged = false;
    std::vector<IrcEvent> batch;
    std::mt19937 random{std::random_device{}()};

    // A full batch is delivered from inside this call, so it must not be made with `lock` held:
    // the receiver may be waiting in Send for that lock.
    void Emit(IrcEvent event) {
        batch.push_back(std::move(event));
        if (static_cast<int>(batch.size()) == kIrcDeliveryBatch) Flush();
    }
    void Emit(IrcEventKind kind, std::string text = {}, int64_t number = 0) {
        IrcEvent e;
        e.kind = kind;
        e.text = std::move(text);
        e.number = number;
        e.info = info;
        Emit(std::move(e));
    }
    void Flush() {
        // The count is cleared before Emit, because Emit may fill the batch and call Flush again.
        // The inner call then finds no refusals, delivers the batch, and the outer one returns on
        // an empty batch.
        if (refused) {
            const int n = refused;
            refused = 0;
            Emit(IrcEventKind::Refused, {}, n);
        }
        if (batch.empty()) return;
        if (config.deliver) config.deliver(batch.data(), static_cast<int>(batch.size()));
        batch.clear();
    }

    // Whether the connection is to end now: stopped, and no line waits or the time to send
    // them is over. Once true it stays so (Resume refuses).
    bool Quitting() {
        // Stop with a drain of 5000 ms at time 1000 sets drain_until to 6000. At 4000 this still
        // says false while lines wait; it turns true when the backlog is empty or 6000 is reached.
        // A drain_until of 0 ends the wait at once. Deciding under the lock means that Resume
        // either comes before the decision or is refused.
        std::lock_guard<std::mutex> guard(lock);
        if (quitting) return true;
        if (!stopping.load()) return false;
        if (!backlog.Empty() && NowMillis() < drain_until) return false;
        quitting = true;
        return true;
    }
    // Stopped, between connections: lines are not worth a reconnection, it ends.
    bool EndsNow() {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping.load()) quitting = true;
        return quitting;
    }
    // The lines that will never go, counted as the backlog's limit counts them.
    void GiveUpBacklog() {
        // Counts under the lock and emits after it. Lines lost to the backlog's limit and lines
        // left at the end are told in separate events, the second with a reason.
        int dropped = 0;
        int unsent = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            dropped = backlog.TakeDropped();
            for (; !backlog.Empty(); backlog.Pop()) ++unsent;
        }
        if (dropped) Emit(IrcEventKind::Dropped, {}, dropped);
        if (unsent)
            Emit(IrcEventKind::Dropped, "the connection ended before they could go", unsent);
    }

    void Urgent(const IrcMessage& m) {
        // A message that cannot be written as a line formats to an empty text and is left out, as
        // Send also refuses it.
        const std::string line = FormatIrcMessage(m);
        if (!line.empty()) urgent.push_back(line);
    }

    std::string Wanted() {
        std::lock_guard<std::mutex> guard(lock);
        return wanted;
    }
    // Registered under another nickname than the wanted one.
    bool LacksWanted(const std::string& want) const {
        // False before registration, where a refused nickname is handled by trying suffixes
        // instead.
        return registered && !want.empty() && !IrcSameNick(nick, want, info.casemapping);
    }
    // The wanted nickname is free (or may be): take it.
    void Reclaim() {
        const std::string want = Wanted();
        // While a NICK is on its way another freeing line must not send a second one. A refusal,
        // our own NICK or the next ISON clears the flag.
        if (!LacksWanted(want) || reclaiming) return;
        reclaiming = true;
        Urgent({{}, "", "NICK", {want}});
        next_ison = NowMillis() + config.reclaim_millis;  // no ISON before the answer
    }
    // Whether a line says the wanted nickname is free: its holder quit or took another, or
    // ISON does not list it.
    bool Frees(const IrcMessage& m) {
        const std::string want = Wanted();
        if (!LacksWanted(want)) return false;
        // The holder changing "Ann" to "ann" frees nothing, hence the check of the new name
        // against the wanted one.
        if (m.verb == "QUIT" || (m.verb == "NICK" && !m.params.empty()))
            return IrcSameNick(SourceNick(m.source), want, info.casemapping) &&
                   (m.verb == "QUIT" || !IrcSameNick(m.params[0], want, info.casemapping));
        // ISON's answer lists those of the asked names that are online. With "Ann" wanted, "303 me
        // :" has an empty list and means free, while "303 me :ann" matches in folded case and
        // means taken.
        if (m.verb != "303" || m.params.size() < 2) return false;
        std::string_view listed = m.params.back();
        while (!listed.empty()) {
            const std::size_t blank = listed.find(' ');
            if (IrcSameNick(listed.substr(0, blank), want, info.casemapping)) return false;
            listed =
                blank == std::string_view::npos ? std::string_view() : listed.substr(blank + 1);
        }
        return true;
    }

    void Run();
    bool Connect(std::string& why);
    bool WaitFor(short events, int64_t deadline, std::string& why);
    bool Handshake(std::string& why);
    void Session(std::string& why);
    bool Take(const std::string& line, std::string& why);
    bool Handle(IrcMessage& m, std::string& why);
    void Register();
    bool ReadAll(std::string& why);
    bool WriteAll(std::string& why);
    void Refill(int64_t now);
    void SleepUntilWoken(int64_t millis);
};

IrcConnection::IrcConnection(IrcConnectionConfig config) : state_(std::make_unique<State>()) {
    state_->config = std::move(config);
    state_->wanted = state_->config.nick;
    if (!state_->config.reconnect_millis) {
        // The default delay draws on State's random generator. The raw pointer is valid whenever
        // it is called, since the function lives inside that State's own config, and Run calls it
        // on the thread that owns the generator.
        auto* state = state_.get();
        state_->config.reconnect_millis = [state](int attempt) {
            return IrcReconnectMillis(attempt,
                                      std::uniform_real_distribution<double>(0, 1)(state->random));
        };
    }
}

// The thread is joined before the eventfd is closed, because it polls it until its end. Destroying
// the object from inside `deliver` or `ended` would make the thread join itself.
IrcConnection::~IrcConnection() {
    Stop();
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->wake >= 0) ::close(state_->wake);
}

bool IrcConnection::Start() {
    // Non-blocking, so that reading a counter already at zero returns at once instead of hanging
    // the thread. If the thread cannot be made, the destructor still closes the descriptor.
    state_->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state_->wake < 0) return false;
    try {
        state_->thread = std::thread([s = state_.get()] { s->Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// True means that the line was queued, not that it was sent. It stays in the backlog through a
// lost connection until it goes out, is dropped for the limit or is given up at the end.
bool IrcConnection::Send(const IrcMessage& message) {
    std::string line = FormatIrcMessage(message);
    if (line.empty()) return false;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->backlog.Push(std::move(line));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(state_->wake, &one, sizeof one);
    return true;
}

// Replaces the greeting without sending it. It goes out after the next registration, or when
// Resume takes a stop back on a registered connection.
void IrcConnection::SetGreeting(const std::vector<IrcMessage>& lines) {
    std::vector<std::string> formatted;
    for (const IrcMessage& m : lines)
        if (std::string line = FormatIrcMessage(m); !line.empty()) formatted.push_back(line);
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->greeting = std::move(formatted);
}

// Used as the starting nickname by the next Register. On a running session the thread reads it on
// its next turn and, if we go by another name, asks with ISON whether it is free.
void IrcConnection::SetNick(const std::string& nick) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->wanted = nick;
}

void IrcConnection::Stop(const std::string& text, bool drain) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // The first Stop fixes the QUIT text and the drain's end. A repeated one can only cut the
        // drain short: it neither extends it nor changes the text. After Resume the next Stop
        // counts as a first one again.
        if (state_->stopping.load()) {
            if (!drain) state_->drain_until = 0;
        } else {
            state_->quit_text = text;
            state_->drain_until = drain ? NowMillis() + state_->config.drain_millis : 0;
            state_->stopping.store(true);
        }
    }
    if (state_->wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(state_->wake, &one, sizeof one);
    }
}

// Works only until the thread has settled on ending; then it returns false and the caller needs a
// new connection. Otherwise `resumed` makes Session report Registered and send the greeting again.
bool IrcConnection::Resume() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (state_->quitting) return false;
        state_->stopping.store(false);
        state_->resumed = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(state_->wake, &one, sizeof one);
    return true;
}

void IrcConnection::State::SleepUntilWoken(int64_t millis) {
    const int64_t until = NowMillis() + millis;
    // A wake from Send does not cut the wait short: the loop looks whether to end and sleeps for
    // what is left. Only a stop or the time running out ends it.
    while (!EndsNow()) {
        const int64_t left = until - NowMillis();
        if (left <= 0) return;
        pollfd p{wake, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60000))) > 0) {
            // Reading sets the counter back to zero. Left as it is, it would keep the descriptor
            // readable and the loop would spin.
            uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
        }
    }
}

void IrcConnection::State::Run() {
    int attempt = 0;
    while (!EndsNow()) {
        std::string why;
        Session(why);
        // Noted before the reset below, as it decides whether the reconnection delays start over.
        const bool was_registered = registered;
        link.Close();
        // Urgent lines and half-sent or half-received bytes belong to the old connection and must
        // not leak into the next. The backlog is kept and goes out once registered again.
        urgent.clear();
        out.clear();
        in.clear();
        discarding = false;
        registered = false;
        if (EndsNow()) break;
        if (was_registered) attempt = 0;
        Emit(IrcEventKind::Lost, why);
        // The first loss passes attempt 0, the next 1 and so on; a session that got as far as
        // registration sets the count back to 0.
        const int64_t wait = config.reconnect_millis(attempt++);
        Emit(IrcEventKind::Reconnecting, {}, wait);
        Flush();
        SleepUntilWoken(wait);
    }
    GiveUpBacklog();
    // The last events are delivered before `ended`, which is the last thing the thread calls.
    Flush();
    if (config.ended) config.ended();
}

bool IrcConnection::State::WaitFor(short events, int64_t deadline, std::string& why) {
    for (;;) {
        if (Quitting()) {
            why = "stopped";
            return false;
        }
        // The deadline is absolute, so wakes by Send do not prolong the wait.
        const int64_t left = deadline - NowMillis();
        if (left <= 0) {
            why = "no answer within " + std::to_string(kConnectMillis / 1000) + " s";
            return false;
        }
        pollfd p[2] = {{link.fd, events, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(p, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            why = ErrnoText(errno);
            return false;
        }
        if (ready > 0 && (p[1].revents & POLLIN)) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
        }
        // An error or hang-up on the socket also counts as ready. The caller learns the outcome
        // itself, from SO_ERROR or the next SSL_connect.
        if (ready > 0 && p[0].revents) return true;
    }
}

bool IrcConnection::State::Connect(std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(config.url.port);
    // The lookup blocks and does not watch `wake`, so a stop is noticed after it returns.
    if (const int failed = getaddrinfo(config.url.host.c_str(), port.c_str(), &hints, &found)) {
        why = "cannot find " + config.url.host + ": " + gai_strerror(failed);
        return false;
    }
    why = "no address of " + config.url.host;
    // Tries the addresses in the resolver's order, each with its own 30 s, so two silent ones can
    // take a minute. `why` ends up with the reason of a failed attempt, or the text set above if
    // there was no address to try.
    for (addrinfo* a = found; a && !Quitting(); a = a->ai_next) {
        link.fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (link.fd < 0) {
            why = ErrnoText(errno);
            continue;
        }
        if (::connect(link.fd, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && WaitFor(POLLOUT, NowMillis() + kConnectMillis, why))) {
            // A socket becomes writable when connecting has ended, well or badly; SO_ERROR tells
            // which.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) {
                freeaddrinfo(found);
                return true;
            }
            why = ErrnoText(error);
        } else if (errno != EINPROGRESS) {
            why = ErrnoText(errno);
        }
        link.Close();
    }
    freeaddrinfo(found);
    return false;
}

// TLS over the connected socket. Without a pin the chain must lead to one of the system's
// authorities and name the host; with one, the certificate's SHA-256 must be the pinned one,
// checked before a byte of ours goes out.
bool IrcConnection::State::Handshake(std::string& why) {
    // On failure ctx and ssl stay in `link`, and Run closes them after Session returns.
    link.ctx = SSL_CTX_new(TLS_client_method());
    if (!link.ctx) {
        why = TlsErrorText();
        return false;
    }
    SSL_CTX_set_min_proto_version(link.ctx, TLS1_2_VERSION);
    // The bytes waiting to go may grow (and move) between a write that must be retried and
    // its retry.
    SSL_CTX_set_mode(link.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const IrcUrl& url = config.url;
    if (url.pinned) {
        // With a pin the chain and host name are not checked; the fingerprint comparison after the
        // handshake takes their place, so a self-signed certificate can be used.
        SSL_CTX_set_verify(link.ctx, SSL_VERIFY_NONE, nullptr);
    } else {
        SSL_CTX_set_verify(link.ctx, SSL_VERIFY_PEER, KeepFingerprint);
        if (SSL_CTX_set_default_verify_paths(link.ctx) != 1) {
            why = "the system's certificate authorities cannot be read: " + TlsErrorText();
            return false;
        }
    }
    link.ssl = SSL_new(link.ctx);
    if (!link.ssl || SSL_set_fd(link.ssl, link.fd) != 1) {
        why = TlsErrorText();
        return false;
    }
    // Server name indication carries host names and not addresses, and an address has to match the
    // certificate's IP entries instead of its DNS names.
    const bool literal = IsAddressLiteral(url.host);
    if (!literal) SSL_set_tlsext_host_name(link.ssl, url.host.c_str());
    if (!url.pinned) {
        const int named =
            literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(link.ssl), url.host.c_str())
                    : SSL_set1_host(link.ssl, url.host.c_str());
        if (named != 1) {
            why = TlsErrorText();
            return false;
        }
    }
    // One deadline covers all round trips of the handshake.
    const int64_t deadline = NowMillis() + kConnectMillis;
    // A fingerprint from an earlier attempt on this thread must not show up in this one's message.
    ShownFingerprint.clear();
    for (;;) {
        const int done = SSL_connect(link.ssl);
        if (done == 1) break;
        const int error = SSL_get_error(link.ssl, done);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, why))
                return false;
            continue;
        }
        const long verified = SSL_get_verify_result(link.ssl);
        if (!url.pinned && verified != X509_V_OK) {
            why = std::string("the server's certificate is not trusted (") +
                  X509_verify_cert_error_string(verified) + ")";
            if (!ShownFingerprint.empty())
                why += "; if its SHA-256 fingerprint " + ShownFingerprint +
                       " is the server's, add ?fingerprint=" + ShownFingerprint + " to the address";
            ERR_clear_error();
        } else {
            why = "TLS handshake failed: " + TlsErrorText();
        }
        return false;
    }
    if (url.pinned) {
        // The get1 call hands over a reference of our own, hence X509_free once the digest is
        // taken.
        X509* cert = SSL_get1_peer_certificate(link.ssl);
        if (!cert) {
            why = "the server showed no certificate";
            return false;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        const bool digested = X509_digest(cert, EVP_sha256(), digest, &length) == 1;
        X509_free(cert);
        // The length is compared first, so that memcmp does not read past the pinned bytes.
        if (!digested || length != url.fingerprint.size() ||
            std::memcmp(digest, url.fingerprint.data(), length) != 0) {
            why = "the server's certificate has the SHA-256 fingerprint " +
                  (digested ? Hex(digest, length) : std::string("(none)")) + ", not the pinned one";
            return false;
        }
    }
    return true;
}

// Queues the opening lines and puts per-registration state back to its start. CAP LS goes first
// because it makes the server hold the welcome back until CAP END, which leaves time for SASL.
// PASS has to precede NICK and USER. `info` returns to its defaults until the new server's 005
// lines arrive.
void IrcConnection::State::Register() {
    pacer.Reset();
    asked_for = nick = Wanted();
    nick_tries = 0;
    reclaiming = false;
    sasl_done = false;
    info = IrcServerInfo{};
    if (config.url.sasl) Urgent({{}, "", "CAP", {"LS", "302"}});
    if (config.url.has_password && !config.url.sasl)
        Urgent({{}, "", "PASS", {config.url.password}});
    Urgent({{}, "", "NICK", {nick}});
    Urgent({{}, "", "USER", {config.user, "0", "*", config.realname}});
}

// One received message; false ends the session with `why`.
bool IrcConnection::State::Handle(IrcMessage& m, std::string& why) {
    // Branches that return early keep the line from the caller; what reaches the bottom goes out
    // as a Message event. `verb` refers into `m`, so neither may be used after `m` is moved into
    // the event.
    const std::string& verb = m.verb;
    if (verb == "PING") {
        Urgent({{}, "", "PONG", m.params.empty() ? std::vector<std::string>{""} : m.params});
        return true;
    }
    if (verb == "PONG") {
        if (!m.params.empty()) pacer.Answered(m.params.back());
        return true;
    }
    if (verb == "ERROR") {
        why = "the server closed the link: " + (m.params.empty() ? std::string() : m.params[0]);
        return false;
    }
    if (verb == "001" && !m.params.empty()) {
        // The welcome is addressed to the nickname the server gave us, which may differ from the
        // one asked for.
        nick = m.params[0];
        return true;
    }
    if (verb == "005") {
        ApplyIsupport(m, info);
        return true;
    }
    // The message of the day has ended (376) or there is none (422), which closes the welcome.
    // From here on Refill lets the backlog go. Emit stands before the lock since it may deliver,
    // and the JOINs are queued ahead of the greeting.
    if ((verb == "376" || verb == "422") && !registered) {
        registered = true;
        pacer.AllHandled();
        Emit(IrcEventKind::Registered, nick);
        next_ison = NowMillis() + config.reclaim_millis;
        for (const std::string& channel : config.channels) Urgent({{}, "", "JOIN", {channel}});
        std::lock_guard<std::mutex> guard(lock);
        urgent.insert(urgent.end(), greeting.begin(), greeting.end());
        resumed = false;  // said now
        return true;
    }
    if ((verb == "433" || verb == "432" || verb == "436") && !registered) {
        // Before the welcome the server tells every refusal this way: try the next suffix.
        if (++nick_tries > 99) {
            why = "the server took none of 100 nicknames";
            return false;
        }
        nick = IrcNickWithSuffix(asked_for, nick_tries, info);
        Urgent({{}, "", "NICK", {nick}});
        return true;
    }
    if (verb == "CAP" && m.params.size() >= 3) {
        const std::string& sub = m.params[1];
        const std::string& caps = m.params.back();
        if (sub == "LS" && m.params.size() == 3) {  // a "*" before the list: more to come
            // The added blank lets "sasl" match at the head of the list too, and a value after it,
            // as in "sasl=PLAIN", does not disturb the match.
            const bool offered = (" " + caps + " ").find(" sasl") != std::string::npos;
            if (!offered) {
                why = "the server offers no SASL login (?sasl in the address asks for it)";
                return false;
            }
            Urgent({{}, "", "CAP", {"REQ", "sasl"}});
        } else if (sub == "ACK" && caps.find("sasl") != std::string::npos) {
            Urgent({{}, "", "AUTHENTICATE", {"PLAIN"}});
        } else if (sub == "NAK") {
            why = "the server refused the SASL login capability";
            return false;
        }
        return true;
    }
    // The "+" is the server's call for the PLAIN answer: account, NUL, account, NUL, password, in
    // Base64.
    if (verb == "AUTHENTICATE" && !m.params.empty() && m.params[0] == "+") {
        const std::string& account = config.url.nick;
        std::string plain = account;
        plain += '\0';
        plain += account;
        plain += '\0';
        plain += config.url.password;
        const std::string encoded = Base64(plain);
        // An answer goes in pieces of 400 bytes, and a piece shorter than that marks its end. 650
        // bytes go as 400 and 250; 800 go as two full pieces, so a lone "+" must follow to close
        // them.
        for (std::size_t at = 0; at < encoded.size(); at += 400)
            Urgent({{}, "", "AUTHENTICATE", {encoded.substr(at, 400)}});
        if (encoded.size() % 400 == 0) Urgent({{}, "", "AUTHENTICATE", {"+"}});
        return true;
    }
    if (verb == "903") {
        sasl_done = true;
        // Ends the capability talks, on which the server goes on to the welcome.
        Urgent({{}, "", "CAP", {"END"}});
        return true;
    }
    if (verb == "904" || verb == "905" || verb == "906" || verb == "902") {
        why = "the server refused the SASL login (" + (m.params.empty() ? verb : m.params.back()) +
              ")";
        return false;
    }
    if (verb == "JOIN" && !m.params.empty()) {
        // Our own JOIN is told as Joined instead of Message; other people's fall through to the
        // Message event.
        if (IrcSameNick(SourceNick(m.source), nick, info.casemapping)) {
            Emit(IrcEventKind::Joined, m.params[0]);
            return true;
        }
    }
    // After registration these numerics matter here only as the answer to our own attempt at the
    // wanted nickname. The line still goes on to the caller.
    if ((verb == "433" || verb == "432" || verb == "436") && reclaiming) {
        reclaiming = false;  // taken again meanwhile: asked again later
    } else if (verb == "NICK" && !m.params.empty() &&
               IrcSameNick(SourceNick(m.source), nick, info.casemapping)) {
        // Also covers a rename the server forces on us; without it our own later lines would not
        // be recognised.
        nick = m.params[0];
        reclaiming = false;
    } else if (Frees(m)) {
        Reclaim();
    }
    if (IsIrcFloodWarning(verb, m.source, m.params.empty() ? "" : m.params.back()))
        pacer.Warned(NowMillis());
    IrcEvent e;
    e.kind = IrcEventKind::Message;
    e.message = std::move(m);
    e.info = info;
    Emit(std::move(e));
    return true;
}

// Checks and parses one line without its LF. A line that is refused is counted and skipped, so a
// malformed one does not end the session; false comes from Handle alone.
bool IrcConnection::State::Take(const std::string& line, std::string& why) {
    std::string_view text = line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Tags and body have separate limits. In "@id=1 PING x" the blank is at 5, so 5 bytes are
    // tags; the rest is measured from that blank, hence the 1 added to the body's limit.
    const std::size_t body_at = !text.empty() && text.front() == '@' ? text.find(' ') : 0;
    if (body_at != std::string_view::npos && body_at > kIrcTagBytes) {
        ++refused;
        return true;
    }
    if (body_at != std::string_view::npos && text.size() - body_at > kIrcBodyBytes + 1) {
        ++refused;
        return true;
    }
    IrcMessage m;
    const IrcParse parsed = ParseIrcMessage(text, m);
    if (parsed == IrcParse::Empty) return true;
    if (parsed != IrcParse::Ok) {
        ++refused;
        return true;
    }
    return Handle(m, why);
}

// Reads what the socket holds (up to 64 KiB, so that a server that never stops sending still
// gets our PONGs) and takes each whole line; false ends the session with `why`.
bool IrcConnection::State::ReadAll(std::string& why) {
    char buffer[8192];
    for (int chunks = 0; chunks < 8; ++chunks) {
        const long n = LinkRead(link, buffer, sizeof buffer, why);
        if (n == kWouldBlock) return true;
        if (n == kFailed) return false;
        if (n == 0) {
            why = "the server closed the connection";
            return false;
        }
        // Whatever bytes arrive prove the connection alive, not just a PONG.
        last_heard = NowMillis();
        pinged = false;
        std::size_t at = 0;
        const std::size_t got = static_cast<std::size_t>(n);
        while (at < got) {
            const char* lf = static_cast<const char*>(std::memchr(buffer + at, '\n', got - at));
            const std::size_t end = lf ? static_cast<std::size_t>(lf - buffer) : got;
            // Lines may be cut anywhere between reads. From "PING a\r\nPI" the first seven bytes
            // are taken as a line, and "PI" waits in `in` for the next read.
            if (!discarding) in.append(buffer + at, end - at);
            if (in.size() > kIrcLongestLine + 1) {
                // Too long to be a line: the rest of it is skipped, up to its line end.
                in.clear();
                // Counted when the skipping starts, so a line spread over many reads counts once.
                if (!discarding) ++refused;
                discarding = true;
            }
            at = end;
            if (!lf) break;
            ++at;
            if (!discarding && !Take(in, why)) return false;
            in.clear();
            discarding = false;
        }
    }
    return true;
}

// Moves what may go now from the urgent lines and the backlog to the socket's bytes.
void IrcConnection::State::Refill(int64_t now) {
    // Little is moved ahead of time, because what is in `out` can no longer be overtaken: a PONG
    // would have to wait behind it. The last line added may carry `out` past 4096.
    while (out.size() < 4096 && pacer.MayWrite(now, !urgent.empty())) {
        std::string line;
        if (!urgent.empty()) {
            line = std::move(urgent.front());
            urgent.pop_front();
        } else if (registered && !quit_sent) {
            int dropped = 0;
            {
                // Not while emitting: a full batch is delivered, and the main thread may be
                // sending to us meanwhile.
                std::lock_guard<std::mutex> guard(lock);
                dropped = backlog.TakeDropped();
                if (!backlog.Empty()) line = backlog.Pop();
            }
            if (dropped) Emit(IrcEventKind::Dropped, {}, dropped);
            if (line.empty()) break;
        } else {
            break;
        }
        out += line;
        out += "\r\n";
        pacer.Wrote(now);
        if (!registered || quit_sent) continue;
        // The PING is put straight behind the line just written, not among the urgent ones, so
        // that its PONG, which Handle passes to the pacer, shows how far the server has got.
        const std::string probe = pacer.Probe(now);
        if (!probe.empty()) out += FormatIrcMessage({{}, "", "PING", {probe}}) + "\r\n";
    }
}

bool IrcConnection::State::WriteAll(std::string& why) {
    // True does not mean that everything went: bytes the socket would not take stay in `out`, and
    // Session then polls for POLLOUT.
    while (!out.empty()) {
        const long n = LinkWrite(link, out.data(), out.size(), why);
        if (n == kWouldBlock) return true;
        if (n == kFailed) return false;
        out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

// Runs one connection from start to end and returns with the reason in `why`; cleaning up is left
// to Run. Each turn of the loop decides what to say, writes, delivers events, and then sleeps in
// poll until the earliest thing that is due.
void IrcConnection::State::Session(std::string& why) {
    if (!Connect(why)) return;
    const int one = 1;
    ::setsockopt(link.fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    if (config.url.tls && !Handshake(why)) return;
    Emit(IrcEventKind::Connected, IrcServerName(config.url));
    Flush();
    Register();
    // Set anew, or the silence of the previous connection and of the wait would count against this
    // one.
    last_heard = NowMillis();
    pinged = false;
    quit_sent = false;
    for (;;) {
        const int64_t now = NowMillis();
        bool again = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The flag is cleared even when not yet registered, since the welcome sends the
            // greeting anyway. The event is emitted below, outside the lock.
            again = std::exchange(resumed, false) && registered && !quit_sent;
            if (again) urgent.insert(urgent.end(), greeting.begin(), greeting.end());
        }
        if (again) Emit(IrcEventKind::Registered, nick);
        if (!quit_sent && Quitting()) {
            std::string text;
            {
                std::lock_guard<std::mutex> guard(lock);
                text = quit_text;
            }
            // What remains is reported as dropped and the urgent lines are thrown away, so that
            // QUIT follows directly on the bytes already in `out`.
            GiveUpBacklog();
            urgent.clear();
            Urgent({{}, "", "QUIT", {text}});
            quit_sent = true;
            quit_at = now;
            pacer.Reset();
        }
        // Ends once the QUIT has been handed to the socket, or after 2000 ms if it cannot go out.
        // On the turn that queues it `urgent` still holds it, so Refill and WriteAll get their
        // chance first.
        if (quit_sent && (now - quit_at > kQuitMillis || (urgent.empty() && out.empty()))) {
            why = "stopped";
            return;
        }
        // With quiet_millis at 60000 a PING goes out after more than 60 s of silence and the
        // session ends after more than 120 s.
        if (now - last_heard > 2 * config.quiet_millis) {
            why = "no answer from the server for " +
                  std::to_string(2 * config.quiet_millis / 1000) + " s";
            return;
        }
        const bool lacking = !quit_sent && LacksWanted(Wanted());
        if (lacking && now >= next_ison) {
            Urgent({{}, "", "ISON", {Wanted()}});
            next_ison = now + config.reclaim_millis;
            // A NICK that got no answer by now is given up, so it cannot block later attempts.
            reclaiming = false;
        }
        if (now - last_heard > config.quiet_millis && !pinged) {
            Urgent({{}, "", "PING", {"tessarine"}});
            pinged = true;
        }
        Refill(now);
        if (!WriteAll(why)) return;
        Flush();

        bool waiting = !urgent.empty();
        if (!waiting && registered) {
            std::lock_guard<std::mutex> guard(lock);
            waiting = !backlog.Empty();
        }
        // Time left until the PING, or until giving up if it was sent: with 60000 and a server
        // last heard 10 s ago, 50000 ms. The lines below shorten it for whatever is due earlier.
        int64_t timeout = (pinged ? 2 : 1) * config.quiet_millis - (now - last_heard);
        // With `out` full the pacer's time does not matter; room in the socket wakes the loop
        // through POLLOUT.
        if (waiting && out.size() < 4096)
            timeout = std::min(timeout, pacer.NextAt(now, !urgent.empty()) - now);
        if (quit_sent) timeout = std::min<int64_t>(timeout, 100);
        if (stopping.load()) timeout = std::min<int64_t>(timeout, 1000);  // the drain's end
        if (lacking) timeout = std::min(timeout, next_ison - now);
        // Something overdue gives a negative value, which poll would take as waiting without end.
        timeout = std::max<int64_t>(timeout, 0);
        short events = POLLIN;
        // An idle socket is nearly always writable, so asking for POLLOUT with nothing to send
        // would make the loop spin.
        if (!out.empty() || link.tls_wants_write) events |= POLLOUT;
        pollfd p[2] = {{link.fd, events, 0}, {wake, POLLIN, 0}};
        // With TLS a record may already be decoded and waiting inside the session.
        const bool pending = link.ssl && SSL_pending(link.ssl) > 0;
        const int ready = ::poll(p, 2, pending ? 0 : static_cast<int>(timeout));
        if (ready < 0 && errno != EINTR) {
            why = ErrnoText(errno);
            return;
        }
        if (ready > 0 && (p[1].revents & POLLIN)) {
            // The count itself says nothing; the next turn looks at the backlog, the stop and the
            // resume for what changed.
            uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
        }
        // Hang-ups and errors are read too: bytes that came before them are still taken, and the
        // read gives the reason.
        if (pending || (ready > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
            if (!ReadAll(why)) {
                Flush();
                return;
            }
        }
    }
}

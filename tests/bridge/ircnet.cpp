/*
 * Runs ngircd as a child process on loopback and talks to it through a small line client. Server
 * writes a configuration into a temporary folder, forks the daemon and polls its ports until a
 * connection succeeds; Network does this twice, then checks the link by sending LINKS through a
 * Client. Inside Client, ReadSome fills a buffer, Next cuts lines from it and answers PINGs, and
 * WaitFor and Collect filter those lines. Lines a matcher rejects are dropped, so waits have to
 * follow the order in which replies arrive.
 */
#include "tests/bridge/ircnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ircnet {

namespace {

// On success the caller owns the descriptor; on failure it is closed here, so WaitListening can
// call this in a loop. SOCK_CLOEXEC keeps client sockets from staying open in a forked ngircd.
int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string MakeCertificate(const std::string& folder, const std::string& name,
                            std::string& cert_file, std::string& key_file) {
    // Both paths are set before openssl runs, so the caller gets them even when the result is
    // empty. Folder and name become part of shell commands as they stand, so they have to be plain
    // words without blanks.
    cert_file = folder + "/" + name + ".crt";
    key_file = folder + "/" + name + ".key";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
                             " -keyout " + key_file + " -out " + cert_file + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return {};
    const std::string fingerprint_file = folder + "/" + name + ".sha256";
    const std::string print = "openssl x509 -noout -fingerprint -sha256 -in " + cert_file + " > " +
                              fingerprint_file + " 2>/dev/null";
    if (std::system(print.c_str()) != 0) return {};
    // "sha256 Fingerprint=AB:CD:..." in upper case with colons.
    const std::string text = ReadFile(fingerprint_file);
    // The label before the equals sign has hex digits of its own ("sha256", the F and e of
    // "Fingerprint"), so only the rest is filtered: "AB:CD" becomes "abcd".
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return {};
    std::string hex;
    for (const char c : text.substr(equals + 1)) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // SHA-256 has 32 bytes, two digits each; another length means the output was not a
    // fingerprint.
    return hex.size() == 64 ? hex : std::string();
}

bool MakeSignedCertificate(const std::string& folder, const std::string& dns_name,
                           std::string& ca_file, std::string& cert_file, std::string& key_file) {
    ca_file = folder + "/ca.crt";
    cert_file = folder + "/server.crt";
    key_file = folder + "/server.key";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(folder + "/names.ext") << "subjectAltName=DNS:" << dns_name << "\n";
    const std::string quiet = " >/dev/null 2>&1";
    // Order matters: the authority's key and certificate come first, then the server's key and
    // request, then the signing that reads them all. The request holds no alternative name; the
    // extension file adds it at signing.
    const std::string steps[] = {
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Tessarine-test-CA -keyout " +
            folder + "/ca.key -out " + ca_file + quiet,
        "openssl req -newkey rsa:2048 -nodes -subj /CN=" + dns_name + " -keyout " + key_file +
            " -out " + folder + "/server.csr" + quiet,
        "openssl x509 -req -days 2 -in " + folder + "/server.csr -CA " + ca_file + " -CAkey " +
            folder + "/ca.key -CAcreateserial -extfile " + folder + "/names.ext -out " + cert_file +
            quiet,
    };
    for (const std::string& step : steps)
        if (std::system(step.c_str()) != 0) return false;
    return true;
}

Server::Server(ServerConfig config) : config_(std::move(config)) {
    char folder[] = "/tmp/tessarine-ircd-XXXXXX";
    // mkdtemp replaces the X's in place, hence the writable array. On failure folder_ stays empty
    // and Start refuses to run.
    if (::mkdtemp(folder)) folder_ = folder;
}

Server::~Server() {
    // The daemon has to end before its folder goes. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    Stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool Server::Start() {
    if (folder_.empty()) return false;
    std::ofstream conf(folder_ + "/ngircd.conf");
    conf << "[Global]\n"
         << "Name = " << config_.name << "\n"
         << "Info = Tessarine test server\n"
         << "Listen = 127.0.0.1\n"
         << "Ports = " << config_.port << "\n"
         << "MotdPhrase = \"test\"\n";
    // Has to come before [Limits], since a key belongs to the section above it.
    if (!config_.password.empty()) conf << "Password = " << config_.password << "\n";
    conf << "[Limits]\n"
         << "MaxConnectionsIP = 0\n"
         << "PingTimeout = 120\n"
         << "PongTimeout = 20\n"
         << "[Options]\n"
         << "PAM = no\n"
         << "DNS = no\n"
         << "Ident = no\n";
    if (config_.tls_port) {
        // Without DH parameters the server makes its own at start, which can take longer
        // than a loaded machine's patience; the published group is made at once.
        const std::string dh_file = folder_ + "/dh.pem";
        const std::string make_dh =
            "openssl genpkey -genparam -algorithm DH -pkeyopt "
            "group:ffdhe2048 -out " +
            dh_file + " >/dev/null 2>&1";
        if (std::system(make_dh.c_str()) != 0) return false;
        conf << "[SSL]\n"
             << "Ports = " << config_.tls_port << "\n"
             << "CertFile = " << config_.cert_file << "\n"
             << "KeyFile = " << config_.key_file << "\n"
             << "DHFile = " << dh_file << "\n";
    }
    // Both ends use the same word, so one's MyPassword matches the other's PeerPassword. Only the
    // side with connect_to gets a port to dial; the other waits passively.
    if (!config_.peer_name.empty()) {
        conf << "[Server]\n"
             << "Name = " << config_.peer_name << "\n"
             << "Host = 127.0.0.1\n"
             << "MyPassword = link-secret\n"
             << "PeerPassword = link-secret\n";
        if (config_.connect_to)
            conf << "Port = " << config_.peer_port << "\n";
        else
            conf << "Passive = yes\n";
    }
    // Flushes the configuration to disk before the child reads it.
    conf.close();
    // Built before the fork, so the child only has to pass ready strings to open and execl.
    const std::string log = folder_ + "/ngircd.log";
    const std::string path = folder_ + "/ngircd.conf";
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl("/usr/sbin/ngircd", "ngircd", "--nodaemon", "--config", path.c_str(),
                static_cast<char*>(nullptr));
        // Reached only if execl failed. _Exit skips the exit handlers and stream buffers copied
        // from the parent, which would otherwise run or be written twice.
        std::_Exit(127);
    }
    // On a time-out pid_ stays set, so Stop or the destructor still ends the child.
    if (!WaitListening(config_.port, 10000)) return false;
    return config_.tls_port == 0 || WaitListening(config_.tls_port, 10000);
}

void Server::Stop() {
    // kill with -1 would signal every process it may, and with 0 the whole process group, so an
    // unstarted server must not get past here.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a second Stop, such as the destructor's after an explicit one, do nothing.
    pid_ = -1;
}

std::string Server::Log() const {
    return ReadFile(folder_ + "/ngircd.log");
}

namespace {

ServerConfig LinkedConfig(const char* name, int port, const char* peer, int peer_port,
                          bool connect_to) {
    ServerConfig config;
    config.name = name;
    config.port = port;
    config.peer_name = peer;
    config.peer_port = peer_port;
    config.connect_to = connect_to;
    return config;
}

// Whether a client on `port` sees server `name` in LINKS within `millis`.
bool SeesServer(int port, const std::string& name, int millis) {
    Client client;
    // The port makes the nickname differ per server (w16667, w16669), so the second check cannot
    // collide with the first one's nickname on the linked network.
    if (!client.Connect(port) || !client.Register("w" + std::to_string(port))) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (std::chrono::steady_clock::now() < until) {
        client.Send("LINKS");
        Line line;
        // " 36" lets through both 364, one entry of the list, and 365, its end.
        while (client.WaitFor(Holding(" 36"), 2000, &line)) {
            if (line.text.find(" 364 ") != std::string::npos &&
                line.text.find(" " + name + " ") != std::string::npos)
                return true;
            // The list ended without the name: pause and ask again, since each answer shows only
            // the links of that moment.
            if (line.text.find(" 365 ") != std::string::npos) break;
        }
        ::usleep(200000);
    }
    return false;
}

}  // namespace

Network::Network()
    : first(LinkedConfig("irc1.test", 16667, "irc2.test", 16669, false)),
      second(LinkedConfig("irc2.test", 16669, "irc1.test", 16667, true)) {}

bool Network::Start(int millis) {
    // The first server is the passive side, so it listens before the second dials it.
    if (!first.Start() || !second.Start()) return false;
    // Each check has its own `millis`, so together they can take about twice that.
    return SeesServer(first.config().port, second.config().name, millis) &&
           SeesServer(second.config().port, first.config().name, millis);
}

bool WaitListening(int port, int millis) {
    // Only the sleeps are counted, and the first try comes before any: 100 gives six tries, at 0,
    // 20, 40, 60, 80 and 100.
    for (int waited = 0; waited <= millis; waited += 20) {
        const int fd = ConnectTo(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        ::usleep(20000);
    }
    return false;
}

Client::~Client() {
    Close();
}

void Client::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Keeps half a line of the old connection from being joined to the first line of the next.
    buffer_.clear();
}

bool Client::Connect(int port) {
    Close();
    fd_ = ConnectTo(port);
    // Set again because an earlier Accept on this object may have turned it off.
    answers_pings_ = true;
    return fd_ >= 0;
}

bool Client::Accept(int listener, int millis) {
    Close();
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, millis) != 1) return false;
    fd_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // Playing a server, the test has to see the PINGs its peer sends.
    answers_pings_ = false;
    return fd_ >= 0;
}

int Listen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lets a port be bound again while connections of an earlier listener are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Client::Register(const std::string& nick, int millis) {
    Send("NICK " + nick);
    Send("USER " + nick + " 0 * :test client");
    Line line;
    const bool answered = WaitFor(
        [](const std::string& l) {
            // The verb is the second word, as in ":irc1.test 001 bob :Welcome"; ERROR comes
            // without a source, so it is tested at the start. Accepting refusals (432, 433) ends
            // the wait at once instead of at the time-out.
            std::istringstream words(l);
            std::string source, verb;
            words >> source >> verb;
            return verb == "001" || verb == "433" || verb == "432" || l.rfind("ERROR", 0) == 0;
        },
        millis, &line);
    return answered && line.text.find(" 001 ") != std::string::npos;
}

void Client::Send(const std::string& line) {
    const std::string bytes = line + "\r\n";
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. The loop carries on after a partial send.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

bool Client::ReadSome(int millis) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, millis) != 1) return false;
    char chunk[8192];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        // WaitFor empties Next before it reads, so only an unfinished line is lost with the
        // buffer.
        Close();
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool Client::Next(Line& line) {
    for (;;) {
        const std::size_t lf = buffer_.find('\n');
        if (lf == std::string::npos) return false;
        line.text = buffer_.substr(0, lf);
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        // The time the line is taken from the buffer, not when its bytes arrived.
        line.at = std::chrono::steady_clock::now();
        buffer_.erase(0, lf + 1);
        if (answers_pings_ && line.text.rfind("PING", 0) == 0) {
            // Keeps what follows the verb: "PING :irc1.test" is answered with "PONG :irc1.test",
            // and the caller never sees the line.
            Send("PONG" + line.text.substr(4));
            continue;
        }
        return true;
    }
}

bool Client::WaitFor(const std::function<bool(const std::string&)>& match, int millis,
                     Line* found) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    for (;;) {
        Line line;
        // Buffered lines are tried before the clock is looked at, so even `millis` of 0 finds a
        // line already read. Lines after the match stay buffered for the next call.
        while (Next(line)) {
            if (match(line.text)) {
                if (found) *found = line;
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || fd_ < 0) return false;
        // The result is not needed: the checks above tell a time-out from a closed connection.
        ReadSome(static_cast<int>(left));
    }
}

std::vector<Line> Client::Collect(const std::function<bool(const std::string&)>& match,
                                  std::size_t count, int millis) {
    std::vector<Line> lines;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (lines.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        Line line;
        // One deadline covers all the lines. With no time left, 0 still collects matching lines
        // already buffered; the result may be shorter than `count`.
        if (!WaitFor(match, static_cast<int>(std::max<long>(left, 0)), &line)) break;
        lines.push_back(line);
    }
    return lines;
}

std::function<bool(const std::string&)> Holding(const std::string& part) {
    // `part` is captured by copy, so the matcher may outlive the argument.
    return [part](const std::string& line) { return line.find(part) != std::string::npos; };
}

}  // namespace ircnet

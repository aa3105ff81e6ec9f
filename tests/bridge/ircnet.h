#pragma once

// IRC networks for the bridge's tests: Debian's ngircd started with a configuration made for
// the test, one server or two linked ones, inside the test's own network namespace (the
// caller enters it first), and a plain IRC client that reads and writes lines.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ircnet {

struct ServerConfig {
    std::string name = "irc1.test";
    int port = 16667;
    int tls_port = 0;  // with a certificate made by MakeCertificate
    std::string cert_file;
    std::string key_file;  // the DH parameters (the RFC 7919 group) are made beside it
    std::string password;  // the server password clients must give (PASS), empty for none
    // The server to link with (it connects to us, or we to it when `connect_to` is true).
    std::string peer_name;
    int peer_port = 0;
    bool connect_to = false;
};

// A self-signed certificate for `name` in `folder`, made with openssl; its SHA-256
// fingerprint in hex (lower case, no colons), or an empty text when openssl failed.
std::string MakeCertificate(const std::string& folder, const std::string& name,
                            std::string& cert_file, std::string& key_file);

// A certificate authority of the test's in `folder` and a certificate it signed whose only
// name is `dns_name`; the authority's certificate goes to `ca_file`. False when openssl
// failed.
bool MakeSignedCertificate(const std::string& folder, const std::string& dns_name,
                           std::string& ca_file, std::string& cert_file, std::string& key_file);

class Server {
  public:
    explicit Server(ServerConfig config);
    ~Server();  // stops the server and removes its folder
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Writes the configuration, starts ngircd and waits until it takes connections.
    bool Start();
    // SIGTERM and the wait for its end.
    void Stop();
    const ServerConfig& config() const { return config_; }
    const std::string& folder() const { return folder_; }
    // What the server wrote on its standard output and error.
    std::string Log() const;

  private:
    ServerConfig config_;
    std::string folder_;
    pid_t pid_ = -1;
};

// Two servers linked as one network: irc1.test on 16667 waits for irc2.test on 16669 to
// link to it.
struct Network {
    Server first;
    Server second;
    Network();
    // Starts both and waits until each lists the other (LINKS).
    bool Start(int millis = 30000);
};

// Waits up to `millis` until a TCP connection to 127.0.0.1:`port` succeeds.
bool WaitListening(int port, int millis);

struct Line {
    std::string text;  // without CR LF
    std::chrono::steady_clock::time_point at;
};

// A plain IRC client on 127.0.0.1: it answers PINGs and keeps every other line it reads (or,
// when it plays a server, keeps every line).
class Client {
  public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connect(int port);
    // Takes a connection made to `listener` (see Listen) within `millis`: the client then
    // plays a server's part in a script of the test's.
    bool Accept(int listener, int millis);
    // NICK and USER, then waits for the welcome (001); false on a refusal or a time-out.
    bool Register(const std::string& nick, int millis = 10000);
    void Send(const std::string& line);  // CR LF is added
    // Reads until a line that `match` accepts arrives (returned in `found`) or `millis` pass.
    bool WaitFor(const std::function<bool(const std::string&)>& match, int millis,
                 Line* found = nullptr);
    // Reads for up to `millis` or until `count` lines accepted by `match` were read.
    std::vector<Line> Collect(const std::function<bool(const std::string&)>& match,
                              std::size_t count, int millis);
    void Close();

  private:
    bool ReadSome(int millis);
    bool Next(Line& line);
    int fd_ = -1;
    bool answers_pings_ = true;
    std::string buffer_;
};

// A socket listening on 127.0.0.1:`port`, or -1.
int Listen(int port);

// A matcher for lines holding `part`.
std::function<bool(const std::string&)> Holding(const std::string& part);

}  // namespace ircnet

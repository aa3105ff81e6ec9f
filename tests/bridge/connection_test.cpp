// The IRC connection against Debian's ngircd, started by each test inside a network
// namespace of its own, with a plain client of the test's beside the bridge's connection.

#include "bridge/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/bridge/events.h"
#include "tests/bridge/ircnet.h"
#include "tests/protocol/netns.h"

namespace {

using ircnet::Holding;

// Reconnection waits shortened to 200 ms, 400 ms, ...
IrcConnectionConfig ConfigFor(const std::string& url, EventLog& log) {
    IrcConnectionConfig config = TestConnectionConfig(url, log);
    config.reconnect_millis = [](int attempt) { return 200 * (attempt + 1); };
    return config;
}

bool IsPrivmsg(const IrcEvent& e, const std::string& text) {
    return e.kind == IrcEventKind::Message && e.message.verb == "PRIVMSG" &&
           e.message.params.size() == 2 && e.message.params[1] == text;
}

class IrcConnectionTest : public testing::Test {
  protected:
    void SetUp() override {
        TESSARINE_REQUIRE_PRIVATE_NETWORK();
        server_ = std::make_unique<ircnet::Server>(ircnet::ServerConfig{});
        ASSERT_TRUE(server_->Start()) << server_->Log();
    }

    // The test's own client, registered as `nick` and in #tea.
    void JoinClient(ircnet::Client& client, const std::string& nick) {
        ASSERT_TRUE(client.Connect(server_->config().port));
        ASSERT_TRUE(client.Register(nick));
        client.Send("JOIN #tea");
        ASSERT_TRUE(client.WaitFor(Holding(" 366 "), 5000));
    }

    std::unique_ptr<ircnet::Server> server_;
    EventLog log_;
};

TEST_F(IrcConnectionTest, RegistersJoinsAndCarriesLinesBothWays) {
    IrcConnection bridge(ConfigFor("irc://127.0.0.1:16667/tea", log_));
    ASSERT_TRUE(bridge.Start());
    const int registered = log_.WaitKind(IrcEventKind::Registered, 10000);
    ASSERT_GE(registered, 0) << log_.Shown();
    EXPECT_EQ(log_.At(registered).text, "bridge");
    // What the server said of itself in ISUPPORT.
    EXPECT_EQ(log_.At(registered).info.nicklen, 9);
    EXPECT_EQ(log_.At(registered).info.casemapping, IrcCasemapping::Ascii);
    ASSERT_GE(log_.WaitKind(IrcEventKind::Joined, 5000), 0) << log_.Shown();

    ircnet::Client alice;
    JoinClient(alice, "alice");
    alice.Send("PRIVMSG #tea :hello, bridge");
    const int heard =
        log_.WaitFor([](const IrcEvent& e) { return IsPrivmsg(e, "hello, bridge"); }, 5000);
    ASSERT_GE(heard, 0) << log_.Shown();
    EXPECT_EQ(log_.At(heard).message.source.substr(0, 6), "alice!");

    ASSERT_TRUE(bridge.Send({{}, "", "PRIVMSG", {"#tea", "hello, alice"}}));
    EXPECT_TRUE(
        alice.WaitFor(Holding(":bridge!~tessarine@127.0.0.1 PRIVMSG #tea :hello, alice"), 5000));
    // A text that would end the line and start a command is refused, not cut.
    EXPECT_FALSE(bridge.Send({{}, "", "PRIVMSG", {"#tea", "a\r\nQUIT :gone"}}));
}

// The bridge on one server of a network and a client on the other hear each other.
TEST(IrcNetwork, LinesCrossTwoLinkedServers) {
    TESSARINE_REQUIRE_PRIVATE_NETWORK();
    ircnet::Network network;
    ASSERT_TRUE(network.Start()) << network.first.Log() << network.second.Log();
    EventLog log;
    IrcConnection bridge(ConfigFor("irc://127.0.0.1:16667/tea", log));
    ASSERT_TRUE(bridge.Start());
    ASSERT_GE(log.WaitKind(IrcEventKind::Joined, 10000), 0) << log.Shown();
    ircnet::Client bob;
    ASSERT_TRUE(bob.Connect(network.second.config().port));
    ASSERT_TRUE(bob.Register("bob"));
    bob.Send("JOIN #tea");
    ASSERT_TRUE(bob.WaitFor(Holding(" 366 "), 5000));
    // The bridge sees bob join through the link.
    ASSERT_GE(log.WaitFor(
                  [](const IrcEvent& e) {
                      return e.kind == IrcEventKind::Message && e.message.verb == "JOIN" &&
                             e.message.source.rfind("bob!", 0) == 0;
                  },
                  5000),
              0)
        << log.Shown();
    ASSERT_TRUE(bridge.Send({{}, "", "PRIVMSG", {"#tea", "from site one"}}));
    EXPECT_TRUE(bob.WaitFor(Holding("PRIVMSG #tea :from site one"), 5000));
    bob.Send("PRIVMSG #tea :from site two");
    EXPECT_GE(log.WaitFor([](const IrcEvent& e) { return IsPrivmsg(e, "from site two"); }, 5000), 0)
        << log.Shown();
}

TEST_F(IrcConnectionTest, ATakenNicknameGetsASuffix) {
    ircnet::Client holder;
    ASSERT_TRUE(holder.Connect(server_->config().port));
    ASSERT_TRUE(holder.Register("bridge"));
    IrcConnectionConfig config = ConfigFor("irc://127.0.0.1:16667/tea", log_);
    config.nick = "bridge";
    IrcConnection second(config);
    ASSERT_TRUE(second.Start());
    const int registered = log_.WaitKind(IrcEventKind::Registered, 10000);
    ASSERT_GE(registered, 0) << log_.Shown();
    EXPECT_EQ(log_.At(registered).text, "bridge1");
}

TEST_F(IrcConnectionTest, AServerPasswordIsGiven) {
    server_.reset();
    ircnet::ServerConfig config;
    config.password = "let-me-in";
    server_ = std::make_unique<ircnet::Server>(config);
    ASSERT_TRUE(server_->Start()) << server_->Log();
    {
        IrcConnection wrong(ConfigFor("irc://bridge:nope@127.0.0.1:16667/tea", log_));
        ASSERT_TRUE(wrong.Start());
        const int lost = log_.WaitKind(IrcEventKind::Lost, 10000);
        ASSERT_GE(lost, 0) << log_.Shown();
        EXPECT_NE(log_.At(lost).text.find("the server closed the link"), std::string::npos)
            << log_.At(lost).text;
        EXPECT_LT(log_.WaitKind(IrcEventKind::Registered, 0), 0);
    }
    const int from = static_cast<int>(log_.Events().size());
    IrcConnection right(ConfigFor("irc://bridge:let-me-in@127.0.0.1:16667/tea", log_));
    ASSERT_TRUE(right.Start());
    EXPECT_GE(log_.WaitKind(IrcEventKind::Registered, 10000, from), 0) << log_.Shown();
}

// 200 lines given at once reach a client complete and in order, paced as the server allows:
// a burst of 5, then 2 a second. The pacing measured is printed.
TEST_F(IrcConnectionTest, ABurstOf200LinesArrivesCompleteInOrderAndPaced) {
    IrcConnection bridge(ConfigFor("irc://127.0.0.1:16667/tea", log_));
    ASSERT_TRUE(bridge.Start());
    ASSERT_GE(log_.WaitKind(IrcEventKind::Joined, 10000), 0) << log_.Shown();
    ircnet::Client alice;
    JoinClient(alice, "alice");

    constexpr int kLines = 200;
    for (int i = 0; i < kLines; ++i)
        ASSERT_TRUE(bridge.Send({{}, "", "PRIVMSG", {"#tea", "line " + std::to_string(i)}}));
    const std::vector<ircnet::Line> got =
        alice.Collect(Holding(" PRIVMSG #tea :line "), kLines, 150000);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i)
        ASSERT_NE(got[i].text.find(":line " + std::to_string(i)), std::string::npos) << got[i].text;

    using std::chrono::duration;
    const auto since = [&](int i) { return duration<double>(got[i].at - got[0].at).count(); };
    // Line i may go 0.5 s after line i-1 once the burst of 5 is spent: never earlier. Times
    // are taken where the client reads, and a read of line 0 late under load makes every
    // later line look early: one line's worth of that is allowed. Over the whole run that
    // is nothing, and a pacer even a few per cent too fast shows there.
    constexpr double kLineSeconds = 0.5;  // what the server allows, whatever the pacer thinks
    for (int i = 5; i < kLines; ++i)
        EXPECT_GE(since(i), (i - 4) * kLineSeconds - kLineSeconds) << "line " << i;
    const double paced = (kLines - 6) / (since(kLines - 1) - since(5));
    // From line 10 on: the server itself may hold the first lines after the burst back.
    const double steady = (kLines - 11) / (since(kLines - 1) - since(10));
    EXPECT_LE(steady, 1.025 / kLineSeconds) << "lines a second, from line 10 on";
    std::printf("burst: lines 0-4 within %.3f s; then %.3f lines/s; all %d in %.2f s\n", since(4),
                paced, kLines, since(kLines - 1));
    EXPECT_EQ(log_.WaitKind(IrcEventKind::Lost, 0), -1) << log_.Shown();
}

TEST_F(IrcConnectionTest, AServerRestartIsFollowedByReconnection) {
    IrcConnection bridge(ConfigFor("irc://127.0.0.1:16667/tea", log_));
    ASSERT_TRUE(bridge.Start());
    ASSERT_GE(log_.WaitKind(IrcEventKind::Joined, 10000), 0) << log_.Shown();
    server_->Stop();
    const int lost = log_.WaitKind(IrcEventKind::Lost, 10000);
    ASSERT_GE(lost, 0) << log_.Shown();
    // The attempts while the server is away fail and wait longer each time.
    const int second = log_.WaitFor(
        [](const IrcEvent& e) { return e.kind == IrcEventKind::Reconnecting && e.number == 400; },
        10000, lost);
    ASSERT_GE(second, 0) << log_.Shown();
    EXPECT_NE(log_.At(second - 1).text.find("refused"), std::string::npos) << log_.Shown();
    ASSERT_TRUE(server_->Start()) << server_->Log();
    ASSERT_GE(log_.WaitKind(IrcEventKind::Joined, 15000, second), 0) << log_.Shown();
    ircnet::Client alice;
    JoinClient(alice, "alice");
    ASSERT_TRUE(bridge.Send({{}, "", "PRIVMSG", {"#tea", "back again"}}));
    EXPECT_TRUE(alice.WaitFor(Holding("PRIVMSG #tea :back again"), 5000));
}

TEST_F(IrcConnectionTest, TlsWithAPinnedSelfSignedCertificate) {
    server_.reset();
    ircnet::ServerConfig config;
    config.tls_port = 16697;
    char folder[] = "/tmp/tessarine-cert-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string pin =
        ircnet::MakeCertificate(folder, "irc1.test", config.cert_file, config.key_file);
    ASSERT_EQ(pin.size(), 64u);
    server_ = std::make_unique<ircnet::Server>(config);
    ASSERT_TRUE(server_->Start()) << server_->Log();

    struct Case {
        std::string url;
        bool registers;
        const char* why;
    };
    std::string other = pin;
    other[0] = other[0] == '0' ? '1' : '0';
    const Case cases[] = {
        {"ircs://127.0.0.1:16697/tea?fingerprint=" + pin, true, ""},
        // Self-signed and no pin: the system's authorities do not know it.
        {"ircs://127.0.0.1:16697/tea", false, "not trusted"},
        {"ircs://127.0.0.1:16697/tea?fingerprint=" + other, false, "not the pinned one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const int from = static_cast<int>(log_.Events().size());
        IrcConnection bridge(ConfigFor(c.url, log_));
        ASSERT_TRUE(bridge.Start());
        if (c.registers) {
            EXPECT_GE(log_.WaitKind(IrcEventKind::Joined, 10000, from), 0) << log_.Shown();
        } else {
            const int lost = log_.WaitKind(IrcEventKind::Lost, 10000, from);
            ASSERT_GE(lost, 0) << log_.Shown();
            EXPECT_NE(log_.At(lost).text.find(c.why), std::string::npos) << log_.At(lost).text;
            EXPECT_LT(log_.WaitKind(IrcEventKind::Connected, 0, from), 0);
        }
    }
    // The failure names the fingerprint, so that the user can pin it.
    const std::vector<IrcEvent> events = log_.Events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const IrcEvent& e) {
        return e.kind == IrcEventKind::Lost &&
               e.text.find("?fingerprint=" + pin) != std::string::npos;
    })) << log_.Shown();
    std::filesystem::remove_all(folder);
}

// Without a pin the chain must lead to a known authority (here the test's own, made known
// through SSL_CERT_FILE as an administrator would add it) and name the host connected to.
TEST_F(IrcConnectionTest, TlsVerifiesTheAuthorityAndTheHostName) {
    server_.reset();
    char folder[] = "/tmp/tessarine-ca-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ircnet::ServerConfig config;
    config.tls_port = 16697;
    std::string ca_file;
    ASSERT_TRUE(ircnet::MakeSignedCertificate(folder, "localhost", ca_file, config.cert_file,
                                              config.key_file));
    server_ = std::make_unique<ircnet::Server>(config);
    ASSERT_TRUE(server_->Start()) << server_->Log();
    ASSERT_EQ(setenv("SSL_CERT_FILE", ca_file.c_str(), 1), 0);

    struct Case {
        const char* url;
        const char* why;  // nullptr: it registers
    };
    const Case cases[] = {
        {"ircs://localhost:16697/tea", nullptr},
        // The same server, but the certificate does not name 127.0.0.1.
        {"ircs://127.0.0.1:16697/tea", "not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const int from = static_cast<int>(log_.Events().size());
        IrcConnection bridge(ConfigFor(c.url, log_));
        ASSERT_TRUE(bridge.Start());
        if (!c.why) {
            EXPECT_GE(log_.WaitKind(IrcEventKind::Joined, 10000, from), 0) << log_.Shown();
            continue;
        }
        const int lost = log_.WaitKind(IrcEventKind::Lost, 10000, from);
        ASSERT_GE(lost, 0) << log_.Shown();
        EXPECT_NE(log_.At(lost).text.find(c.why), std::string::npos) << log_.At(lost).text;
        EXPECT_LT(log_.WaitKind(IrcEventKind::Connected, 0, from), 0);
    }
    unsetenv("SSL_CERT_FILE");
    std::filesystem::remove_all(folder);
}

}  // namespace

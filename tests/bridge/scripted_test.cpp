// The IRC connection against a server played by the test, line by line: what a real server
// does not send on demand (SASL, hostile lines, silence) and what the bridge must write then.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "bridge/connection.h"
#include "bridge/pacing.h"
#include "tests/bridge/events.h"
#include "tests/bridge/ircnet.h"
#include "tests/protocol/netns.h"

namespace {

using ircnet::Holding;

constexpr int kPort = 16668;

std::function<bool(const std::string&)> Is(const std::string& line) {
    return [line](const std::string& l) { return l == line; };
}

class ScriptedServerTest : public testing::Test {
  protected:
    void SetUp() override {
        TESSARINE_REQUIRE_PRIVATE_NETWORK();
        listener_ = ircnet::Listen(kPort);
        ASSERT_GE(listener_, 0);
    }
    void TearDown() override {
        bridge_.reset();
        if (listener_ >= 0) close(listener_);
    }

    void Start(const std::string& url, int64_t quiet_millis = 120000,
               int64_t reclaim_millis = 60000, int64_t drain_millis = kIrcDrainMillis) {
        IrcConnectionConfig config = TestConnectionConfig(url, log_);
        config.drain_millis = drain_millis;
        config.reconnect_millis = [](int) { return 60000; };
        config.quiet_millis = quiet_millis;
        config.reclaim_millis = reclaim_millis;
        bridge_ = std::make_unique<IrcConnection>(config);
        ASSERT_TRUE(bridge_->Start());
        ASSERT_TRUE(server_.Accept(listener_, 5000));
    }

    // Takes NICK and USER and welcomes the bridge.
    void Welcome() {
        ASSERT_TRUE(server_.WaitFor(Is("NICK bridge"), 5000));
        ASSERT_TRUE(server_.WaitFor(Is("USER tessarine 0 * :Tessarine bridge"), 5000));
        server_.Send(":irc.test 001 bridge :Welcome");
        server_.Send(":irc.test 005 bridge NICKLEN=12 CASEMAPPING=rfc1459 :are supported");
        server_.Send(":irc.test 376 bridge :End of MOTD");
        ASSERT_GE(log_.WaitKind(IrcEventKind::Registered, 5000), 0) << log_.Shown();
        ASSERT_TRUE(server_.WaitFor(Is("JOIN #tea"), 5000));
    }

    // Refuses "bridge" as in use (the old connection of a restarted program still has it)
    // and welcomes the bridge as "bridge1".
    void WelcomeNumbered() {
        ASSERT_TRUE(server_.WaitFor(Is("NICK bridge"), 5000));
        server_.Send(":irc.test 433 * bridge :Nickname already in use");
        ASSERT_TRUE(server_.WaitFor(Is("NICK bridge1"), 5000));
        server_.Send(":irc.test 001 bridge1 :Welcome");
        server_.Send(":irc.test 376 bridge1 :End of MOTD");
        const int registered = log_.WaitKind(IrcEventKind::Registered, 5000);
        ASSERT_GE(registered, 0) << log_.Shown();
        ASSERT_EQ(log_.At(registered).text, "bridge1");
        ASSERT_TRUE(server_.WaitFor(Is("JOIN #tea"), 5000));
        server_.Send(":bridge1!~tessarine@h JOIN #tea");
        server_.Send(":irc.test 353 bridge1 = #tea :bridge1 bridge alice");
    }

    void TakesTheWantedNicknameBackWhenFreedBy(const std::string& freeing);
    void StopsWithTwelveQueuedLines(bool taken_back);

    int listener_ = -1;
    EventLog log_;
    ircnet::Client server_;
    std::unique_ptr<IrcConnection> bridge_;
};

TEST_F(ScriptedServerTest, SaslPlainWhenOfferedAndAskedAndNoPass) {
    Start("irc://acct:pw@127.0.0.1:16668/tea?sasl");
    ASSERT_TRUE(server_.WaitFor(Is("CAP LS 302"), 5000));
    server_.Send(":irc.test CAP * LS :multi-prefix sasl=PLAIN,EXTERNAL");
    ASSERT_TRUE(server_.WaitFor(Is("CAP REQ sasl"), 5000));
    server_.Send(":irc.test CAP * ACK :sasl");
    ASSERT_TRUE(server_.WaitFor(Is("AUTHENTICATE PLAIN"), 5000));
    server_.Send("AUTHENTICATE +");
    // base64("acct\0acct\0pw")
    ASSERT_TRUE(server_.WaitFor(Is("AUTHENTICATE YWNjdABhY2N0AHB3"), 5000));
    server_.Send(":irc.test 903 bridge :SASL authentication successful");
    ircnet::Line end;
    ASSERT_TRUE(server_.WaitFor(Holding("CAP END"), 5000, &end));
    server_.Send(":irc.test 001 bridge :Welcome");
    server_.Send(":irc.test 422 bridge :No MOTD");
    EXPECT_GE(log_.WaitKind(IrcEventKind::Registered, 5000), 0) << log_.Shown();
    // The password went out once, in the AUTHENTICATE line, never as PASS.
    EXPECT_FALSE(server_.WaitFor(Holding("PASS"), 300));
}

TEST_F(ScriptedServerTest, SaslAskedButNotOfferedEndsTheAttempt) {
    Start("irc://acct:pw@127.0.0.1:16668/tea?sasl");
    ASSERT_TRUE(server_.WaitFor(Is("CAP LS 302"), 5000));
    server_.Send(":irc.test CAP * LS :multi-prefix");
    const int lost = log_.WaitKind(IrcEventKind::Lost, 5000);
    ASSERT_GE(lost, 0) << log_.Shown();
    EXPECT_NE(log_.At(lost).text.find("offers no SASL"), std::string::npos);
    EXPECT_FALSE(server_.WaitFor(Holding("AUTHENTICATE"), 300));
}

TEST_F(ScriptedServerTest, TheGreetingFollowsTheJoinsAndGoesBeforeQueuedLines) {
    Start("irc://127.0.0.1:16668/tea");
    bridge_->SetGreeting({{{}, "", "JOIN", {"#old"}}});
    bridge_->SetGreeting({{{}, "", "JOIN", {"#tea-x"}}, {{}, "", "AWAY", {"busy now"}}});
    bridge_->Send({{}, "", "PRIVMSG", {"#tea-x", "hi"}});
    Welcome();
    // The pacing's PINGs, which ask how far the server has got, may come between them.
    const auto not_pacing = [](const std::string& line) {
        return line.rfind("PING " + std::string(kIrcProbeToken), 0) != 0;
    };
    std::vector<std::string> next;
    for (const ircnet::Line& line : server_.Collect(not_pacing, 3, 5000)) next.push_back(line.text);
    EXPECT_EQ(next,
              (std::vector<std::string>{"JOIN #tea-x", "AWAY :busy now", "PRIVMSG #tea-x hi"}));
}

TEST_F(ScriptedServerTest, AServerPasswordGoesFirstAsPass) {
    Start("irc://bridge:pw@127.0.0.1:16668/tea");
    ircnet::Line first;
    ASSERT_TRUE(server_.WaitFor([](const std::string&) { return true; }, 5000, &first));
    EXPECT_EQ(first.text, "PASS pw");
}

TEST_F(ScriptedServerTest, PingIsAnsweredAndHostileLinesAreRefusedCounted) {
    Start("irc://127.0.0.1:16668/tea");
    Welcome();
    server_.Send("PING :abc 123");
    EXPECT_TRUE(server_.WaitFor(Is("PONG :abc 123"), 5000));
    server_.Send(":a!b@c PRIVMSG #tea :" + std::string(600, 'x'));    // over 512 bytes
    server_.Send(":a!b@c PRIVMSG #tea :" + std::string(20000, 'y'));  // over any buffer
    server_.Send(std::string(":a!b@c PRIVMSG #tea :nul\0inside", 30));
    server_.Send(":a!b@c PRIVMSG #tea :cr\rQUIT");
    server_.Send(":irc.test FROBNICATE #tea :what is this");
    server_.Send(":irc.test 999 bridge :no such numeric");
    server_.Send(":a!b@c PRIVMSG #tea :still here");
    const int last = log_.WaitFor(
        [](const IrcEvent& e) {
            return e.kind == IrcEventKind::Message && e.message.params.size() == 2 &&
                   e.message.params[1] == "still here";
        },
        5000);
    ASSERT_GE(last, 0) << log_.Shown();
    int refused = 0;
    int frobnicate = 0;
    for (const IrcEvent& e : log_.Events()) {
        if (e.kind == IrcEventKind::Refused) refused += static_cast<int>(e.number);
        if (e.kind == IrcEventKind::Message && e.message.verb == "FROBNICATE") ++frobnicate;
        if (e.kind == IrcEventKind::Message && e.message.verb == "PRIVMSG") {
            EXPECT_EQ(e.message.params[1], "still here");
        }
        EXPECT_NE(e.kind, IrcEventKind::Lost) << e.text;
    }
    EXPECT_EQ(refused, 4);
    // Unknown commands and numerics pass on as they are, for the consumer to leave alone.
    EXPECT_EQ(frobnicate, 1);
}

TEST_F(ScriptedServerTest, ASilentServerIsPingedThenLeft) {
    Start("irc://127.0.0.1:16668/tea", 300);
    Welcome();
    ASSERT_TRUE(server_.WaitFor(Is("PING tessarine"), 5000)) << log_.Shown();
    const int lost = log_.WaitKind(IrcEventKind::Lost, 5000);
    ASSERT_GE(lost, 0) << log_.Shown();
    EXPECT_NE(log_.At(lost).text.find("no answer from the server"), std::string::npos);
}

TEST_F(ScriptedServerTest, ABacklogBeyondItsLimitDropsTheOldestAndCountsThem) {
    Start("irc://127.0.0.1:16668/tea");
    // Lines wait until the server has taken the bridge.
    for (int i = 0; i < 1005; ++i)
        ASSERT_TRUE(bridge_->Send({{}, "", "PRIVMSG", {"#tea", "line " + std::to_string(i)}}));
    Welcome();
    ircnet::Line first;
    ASSERT_TRUE(server_.WaitFor(Holding("PRIVMSG"), 5000, &first));
    EXPECT_EQ(first.text, "PRIVMSG #tea :line 5");
    const int dropped = log_.WaitKind(IrcEventKind::Dropped, 5000);
    ASSERT_GE(dropped, 0) << log_.Shown();
    EXPECT_EQ(log_.At(dropped).number, 5);
}

// A connection stopped with lines still queued sends them first, in order, then QUIT; a stop
// taken back before the QUIT went out goes on as if there had been none.
void ScriptedServerTest::StopsWithTwelveQueuedLines(bool taken_back) {
    Start("irc://127.0.0.1:16668/tea");
    // Queued before the server has taken it: none has gone when the stop comes.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(bridge_->Send({{}, "", "PRIVMSG", {"#tea", "line " + std::to_string(i)}}));
    bridge_->Stop("bye", true);
    if (taken_back) {
        ASSERT_TRUE(bridge_->Resume());
    }
    Welcome();
    // Each line in its turn, the pacing's PINGs answered as a server does.
    const auto next = [this](const std::string& want) {
        return [this, want](const std::string& line) {
            if (line.rfind("PING ", 0) == 0)
                server_.Send(":irc.test PONG irc.test " + line.substr(5));
            return line == want;
        };
    };
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(server_.WaitFor(next("PRIVMSG #tea :line " + std::to_string(i)), 10000)) << i;
    EXPECT_EQ(server_.WaitFor(next("QUIT bye"), taken_back ? 1500 : 5000), !taken_back);
    EXPECT_LT(log_.WaitKind(IrcEventKind::Dropped, 0), 0) << log_.Shown();
}

TEST_F(ScriptedServerTest, AStopSendsTheQueuedLinesFirst) {
    StopsWithTwelveQueuedLines(false);
}

TEST_F(ScriptedServerTest, AStopTakenBackBeforeItsQuitGoesOn) {
    StopsWithTwelveQueuedLines(true);
}

TEST_F(ScriptedServerTest, WhatAStopCouldNotSendInItsTimeIsCounted) {
    Start("irc://127.0.0.1:16668/tea", 120000, 60000, 300);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(bridge_->Send({{}, "", "PRIVMSG", {"#tea", "line " + std::to_string(i)}}));
    bridge_->Stop("bye", true);
    // Never taken by the server: after the drain's time it quits, and counts the lines.
    ASSERT_TRUE(server_.WaitFor(Is("QUIT bye"), 5000));
    const int dropped = log_.WaitKind(IrcEventKind::Dropped, 5000);
    ASSERT_GE(dropped, 0) << log_.Shown();
    EXPECT_EQ(log_.At(dropped).number, 12);
    EXPECT_EQ(log_.At(dropped).text, "the connection ended before they could go");
    EXPECT_FALSE(bridge_->Resume());
}

// The server frees the wanted nickname with `freeing`: the connection takes it back at once
// with NICK, and follows the server's confirmation.
void ScriptedServerTest::TakesTheWantedNicknameBackWhenFreedBy(const std::string& freeing) {
    Start("irc://127.0.0.1:16668/tea");
    WelcomeNumbered();
    // Another user's comings and goings free nothing.
    server_.Send(":alice!~a@h QUIT :bye");
    server_.Send(":carol!~c@h NICK :bridge2");
    EXPECT_FALSE(server_.WaitFor(Holding("NICK"), 300));
    server_.Send(freeing);
    ASSERT_TRUE(server_.WaitFor(Is("NICK bridge"), 5000));
    server_.Send(":bridge1!~tessarine@h NICK :bridge");
    const auto renamed = [](const IrcEvent& e) {
        return e.kind == IrcEventKind::Message && e.message.verb == "NICK" &&
               e.message.params == std::vector<std::string>{"bridge"};
    };
    EXPECT_GE(log_.WaitFor(renamed, 5000), 0) << log_.Shown();
    // Held now: another QUIT of that name asks for nothing more.
    server_.Send(":bridge!~tessarine@h QUIT :again");
    EXPECT_FALSE(server_.WaitFor(Holding("NICK"), 300));
}

TEST_F(ScriptedServerTest, TheWantedNicknameIsTakenBackWhenItsHolderQuits) {
    // The old connection of a program killed and started again, at its ping time-out.
    TakesTheWantedNicknameBackWhenFreedBy(":bridge!~tessarine@h QUIT :Ping timeout: 120 seconds");
}

TEST_F(ScriptedServerTest, TheWantedNicknameIsTakenBackWhenItsHolderTakesAnother) {
    TakesTheWantedNicknameBackWhenFreedBy(":bridge!~tessarine@h NICK :bridge_");
}

TEST_F(ScriptedServerTest, IsonAsksWhileTheWantedNicknameIsHeldAndItIsTakenOnceFree) {
    Start("irc://127.0.0.1:16668/tea", 120000, 300);
    WelcomeNumbered();
    ASSERT_TRUE(server_.WaitFor(Is("ISON bridge"), 5000));
    server_.Send(":irc.test 303 bridge1 :bridge");  // still there
    ASSERT_TRUE(server_.WaitFor(Is("ISON bridge"), 5000));
    server_.Send(":irc.test 303 bridge1 :");
    EXPECT_TRUE(server_.WaitFor(Is("NICK bridge"), 5000));
    server_.Send(":bridge1!~tessarine@h NICK :bridge");
    // Once it has it (what it wrote before it knew is read first), nothing more is asked.
    server_.Send("PING :after");
    ASSERT_TRUE(server_.WaitFor(Is("PONG after"), 5000));
    EXPECT_FALSE(server_.WaitFor(Holding("ISON"), 1000));
}

TEST_F(ScriptedServerTest, TheNicknameWantedLaterIsTheOneTakenBack) {
    // As a LAN user's connection after the user's rename.
    Start("irc://127.0.0.1:16668/tea");
    WelcomeNumbered();
    bridge_->SetNick("renamed");
    server_.Send(":bridge!~tessarine@h QUIT :Ping timeout: 120 seconds");
    EXPECT_FALSE(server_.WaitFor(Holding("NICK"), 300));
    server_.Send(":renamed!~r@h QUIT :gone");
    EXPECT_TRUE(server_.WaitFor(Is("NICK renamed"), 5000));
}

}  // namespace

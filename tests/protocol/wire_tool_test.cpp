// tessarine-wire as a black box: its lines in and out, and listen/send in a private network.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/protocol/netns.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

struct Child {
    pid_t pid;
    int in, out, err;
};

Child Spawn(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TESSARINE_WIRE));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TESSARINE_WIRE, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    return {pid, in[1], out[0], err[0]};
}

std::string ReadAll(int fd) {
    std::string s;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return s;
}

// Reads one line from fd, waiting at most `millis`.
bool ReadLine(int fd, std::string& line, int millis) {
    line.clear();
    char c;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, millis) != 1) return false;
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        line += c;
    }
}

Outcome RunTool(const std::vector<std::string>& args, const std::string& input) {
    const Child c = Spawn(args);
    EXPECT_EQ(write(c.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(c.in);
    Outcome o;
    o.out = ReadAll(c.out);
    o.err = ReadAll(c.err);
    int status = 0;
    waitpid(c.pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

struct Line {
    const char* in;
    const char* out;
};

TEST(WireTool, DecodesTheWorkedExamplesAndFailures) {
    const Line lines[] = {
        {"30 61 6E 6E 61 00",
         R"({"result":0,"code":48,"type":"WhoRequest","fields":{"From":"anna"}})"},
        {"4A 30 61 6E 6E 61 00 62 6F 62 00 31",
         R"({"result":0,"code":300,"type":"PrivateOpen","fields":{"From":"anna","To":"bob","Gender":49}})"},
        {"31616e6e6100626f62003230",
         R"({"result":0,"code":49,"type":"WhoReply","fields":{"To":"anna","From":"bob","Mode":50,"Active":48}})"},
        {"42 cf f0 0d 0a 00",
         R"({"result":0,"code":66,"type":"TopicChange","fields":{"Text":"Пр\r\n"}})"},
        {"31616e6e6100626f6200", R"({"result":-2})"},
        {"4a34", R"({"result":-4})"},
        {"5a00", R"({"result":-1})"},
        {"", R"({"result":-2})"},
    };
    std::string input, expected;
    for (const Line& l : lines) {
        input += std::string(l.in) + "\n";
        expected += std::string(l.out) + "\n";
    }
    const Outcome o = RunTool({"decode"}, input);
    EXPECT_EQ(o.out, expected);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
}

TEST(WireTool, EncodesTheWorkedExamplesByteForByte) {
    const Line lines[] = {
        {R"({"code":48,"fields":{"From":"anna"}})", "30616e6e6100"},
        {R"({"type":"PrivateOpen","fields":{"From":"anna","To":"bob","Gender":49}})",
         "4a30616e6e6100626f620031"},
        {R"({"type":"WhoReply","fields":{"To":"anna","From":"bob","Mode":50,"Active":48}})",
         "31616e6e6100626f62003230"},
        {R"({"type":"WhoReply","fields":{"From":"bob"}})", "3100626f62000000"},  // missing slots
        {R"({"type":"TopicChange","fields":{"Text":"Пр€\r\n"}})", "42cff03f0d0a00"},
        {R"({"code":999})", R"({"result":-1})"},
    };
    std::string input, expected;
    for (const Line& l : lines) {
        input += std::string(l.in) + "\r\n";  // CR LF line ends are fine too
        expected += std::string(l.out) + "\n";
    }
    const std::string too_long =
        R"({"type":"TopicChange","fields":{"Text":")" + std::string(2047, 'x') + "\"}}\n";
    const Outcome o = RunTool({"encode"}, input + too_long);
    EXPECT_EQ(o.out, expected + R"({"result":-2})" + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
}

TEST(WireTool, BadLinesAreNamedOnStandardErrorAndSkipped) {
    struct Case {
        const char* command;
        const char* bad;
    } cases[] = {
        {"decode", "zz"},
        {"decode", "3 0"},
        {"decode", "306"},
        {"encode", "{not json"},
        {"encode", "[1,2]"},
        {"encode", R"({"type":"Nope"})"},
        {"encode", R"({"fields":{}})"},
        {"encode", R"({"code":48,"type":"WhoReply"})"},
        {"encode", "{\"type\":\"WhoRequest\",\"fields\":{\"From\":\"\xff\"}}"},
        {"encode", R"({"type":"WhoRequest","fields":{"Text":"x"}})"},
        {"encode", R"({"type":"WhoReply","fields":{"Mode":256}})"},
        {"encode", R"({"type":"WhoReply","fields":{"Mode":"2"}})"},
    };
    for (const Case& c : cases) {
        const std::string good = std::string(c.command) == "decode"
                                     ? "30616e6e6100"
                                     : R"({"code":48,"fields":{"From":"anna"}})";
        const Outcome o = RunTool({c.command}, good + "\n" + c.bad + "\n" + good + "\n");
        EXPECT_EQ(o.status, 1) << c.bad;
        EXPECT_EQ(o.err.rfind("tessarine-wire: line 2: ", 0), 0u) << c.bad << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.bad << ": " << o.err;
        // Both good lines are still handled.
        const std::string one =
            std::string(c.command) == "decode"
                ? R"({"result":0,"code":48,"type":"WhoRequest","fields":{"From":"anna"}})"
                : "30616e6e6100";
        EXPECT_EQ(o.out, one + "\n" + one + "\n") << c.bad;
    }
}

TEST(WireTool, ListenPrintsWhatSendBroadcasts) {
    TESSARINE_REQUIRE_PRIVATE_NETWORK();
    const Child listener = Spawn({"listen", "--port", "47400"});
    close(listener.in);
    std::string line;
    ASSERT_TRUE(ReadLine(listener.err, line, 5000));
    EXPECT_EQ(line, "tessarine-wire: listening on port 47400");

    const Outcome sent = RunTool({"send", "--port", "47400", "--to", "127.255.255.255"},
                                 R"({"type":"WhoRequest","fields":{"From":"anna"}})"
                                 "\n"
                                 R"({"type":"TopicChange","fields":{"Text":"Пр"}})"
                                 "\n");
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "");

    const char* expected[] = {
        R"({"result":0,"from":"127.0.0.1","code":48,"type":"WhoRequest","fields":{"From":"anna"}})",
        R"({"result":0,"from":"127.0.0.1","code":66,"type":"TopicChange","fields":{"Text":"Пр"}})",
    };
    for (const char* e : expected) {
        ASSERT_TRUE(ReadLine(listener.out, line, 5000)) << "listen printed nothing";
        EXPECT_EQ(line, e);
    }
    kill(listener.pid, SIGTERM);
    waitpid(listener.pid, nullptr, 0);
    close(listener.out);
    close(listener.err);
}

TEST(WireTool, UsageErrors) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"decode", "--port", "1"},
                                               {"listen", "--port", "x"},
                                               {"send", "--to", "not-an-address"}}) {
        const Outcome o = RunTool(args, "");
        EXPECT_EQ(o.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(o.err, "");
    }
}

}  // namespace

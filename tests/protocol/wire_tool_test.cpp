// tessarine-wire as a black box: its lines in and out, and listen/send in a private network.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/protocol/netns.h"

namespace {

// What one finished run of the tool left behind. status is its exit code, or -1 when a signal
// ended it.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A running tool and the parent's ends of its three pipes: in is written to, out and err are read.
// Whoever calls Spawn closes all three and waits for pid.
struct Child {
    pid_t pid;
    int in, out, err;
};

// O_CLOEXEC drops every original pipe end at execv, while the dup2 copies on 0, 1 and 2 stay open.
// Otherwise the tool would itself hold the write end of its own standard input and never see it
// end.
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
        // Reached only if execv failed. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 is none of the statuses the tests expect.
        _exit(127);
    }
    // The parent must drop the child's ends: with out[1] or err[1] still open here, ReadAll would
    // never reach end of file.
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
    // On a false return, line holds whatever arrived before the timeout, end of file or error.
    line.clear();
    char c;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The limit counts anew for each byte, so a line that trickles in may take longer than
        // millis in total.
        if (poll(&p, 1, millis) != 1) return false;
        // Reading single bytes leaves the following lines in the pipe for the next call.
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        line += c;
    }
}

// Writes all input before reading any output, and drains standard output before standard error, so
// it suits small exchanges: if a pipe filled up meanwhile, both sides would wait for each other.
// Closing c.in gives the tool its end of input, and ReadAll then returns once the tool has closed
// its outputs.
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

// An input line and the output line it must give, both without line ends, which the tests add.
struct Line {
    const char* in;
    const char* out;
};

// Hex pairs may be in either case, with or without spaces between them. Numeric fields are byte
// values: the final 31 of the second line is Gender 49. The fifth line is the third without its
// last two bytes and gives -2, as the empty line does. Such failures are ordinary results on
// standard output, so the exit status stays 0.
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
    // All lines go through one run, which also checks that results keep the input's order and that
    // a failure doesn't stop the lines after it.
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

// A packet can be named by code or by type. A WhoReply with From alone becomes 31, 00 for the
// empty To, 62 6f 62 00 for bob, then 00 00 for Mode and Active. The euro sign comes out as 3f, a
// question mark.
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
    // The type byte, 2047 letters and the closing NUL would make 2049 bytes, which the tool must
    // refuse with -2 rather than cut short.
    const std::string too_long =
        R"({"type":"TopicChange","fields":{"Text":")" + std::string(2047, 'x') + "\"}}\n";
    const Outcome o = RunTool({"encode"}, input + too_long);
    EXPECT_EQ(o.out, expected + R"({"result":-2})" + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
}

TEST(WireTool, BadLinesAreNamedOnStandardErrorAndSkipped) {
    // Each line fails before there is a packet to decode or encode: a split or odd hex pair,
    // broken JSON, no known type, a code that contradicts the type (48 is WhoRequest), invalid
    // UTF-8, a field the type lacks, or a value that is no byte, such as 256.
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
        // rfind with position 0 can match only at the start, so this is a prefix test.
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
    // Spawn rather than RunTool, because listen keeps running until it is killed.
    const Child listener = Spawn({"listen", "--port", "47400"});
    close(listener.in);
    std::string line;
    // This line is the sign that the listener is ready. Sending before its socket is bound would
    // lose the datagrams, since UDP doesn't keep them for a later listener.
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
    // The signal must come before waitpid, which would otherwise block on a listener that doesn't
    // end by itself.
    kill(listener.pid, SIGTERM);
    waitpid(listener.pid, nullptr, 0);
    close(listener.out);
    close(listener.err);
}

TEST(WireTool, UsageErrors) {
    // Wrong arguments give status 2, apart from the 1 for bad input lines. The pair "--to",
    // "--seconds" checks that an option isn't taken as the value of the one before it.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"decode", "--port", "1"},
                                               {"listen", "--port", "x"},
                                               {"send", "--to", "not-an-address"},
                                               {"probe", "--seconds", "0"},
                                               {"probe", "--seconds", "61"},
                                               {"probe", "--seconds", "1s"},
                                               {"probe", "--to"},
                                               {"probe", "--to", "--seconds", "1"},
                                               {"probe", "--to", "10.0.0.255", "bogus"},
                                               {"probe", "--port", "0"},
                                               {"probe", "--nick", ""},
                                               {"probe", "--nick", std::string(52, 'n')},
                                               {"probe", "--nick", "\xff"},
                                               {"probe", "extra"}}) {
        const Outcome o = RunTool(args, "");
        EXPECT_EQ(o.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(o.err, "");
    }
}

// Different from the listen test's 47400. The expected report in the probe test spells this number
// out, so change both together.
constexpr int kProbePort = 47410;

// The bytes of a literal, inner NULs included.
template <std::size_t N>
std::string Literal(const char (&bytes)[N]) {
    // N counts the NUL the compiler appends, and N - 1 drops just that one. A \0 written at the
    // end of a literal stays part of the packet.
    return std::string(bytes, N - 1);
}

void Broadcast(int fd, const std::string& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7FFFFFFF);  // 127.255.255.255
    to.sin_port = htons(kProbePort);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// The probe on loopback, with a peer on the port that answers its WhoRequest and sends a few
// other things meanwhile: what came back, who answered and who was heard otherwise.
TEST(WireTool, ProbeSaysWhatCameBackAndWhoAnswered) {
    TESSARINE_REQUIRE_PRIVATE_NETWORK();
    const int peer = testnet::PeerSocket(kProbePort);  // shares the port with the probe
    // Checked before the thread starts: ASSERT returns from the test, and destroying a std::thread
    // that is still joinable ends the whole program.
    ASSERT_GE(peer, 0);
    // Written by the thread and read only after join(), so it needs no lock.
    std::string asked;
    std::thread answering([&] {
        std::vector<unsigned char> d;
        while (testnet::ReceiveWithin(peer, 5000, d)) {
            if (d.empty() || d[0] != '0') continue;  // its own broadcasts
            asked = testnet::Hex(d);
            // The literal is split before 10 because "\010" would be read as one octal escape. The
            // bytes are a WhoReply to the marked nick from bob, with Mode '1' and Active '0'.
            Broadcast(peer, Literal("1\x01probe-test\0bob\0"
                                    "10"));  // the answer
            Broadcast(peer, Literal("1someone\0bob\0"
                                    "10"));                  // not to the probe
            Broadcast(peer, Literal("2#Main\0cleo\0hi\0"));  // an invisible user
            Broadcast(peer, Literal("Znope"));               // no packet
            return;
        }
    });
    const Outcome o = RunTool({"probe", "--port", std::to_string(kProbePort), "--to",
                               "127.255.255.255", "--nick", "probe-test", "--seconds", "2"},
                              "");
    // Joined before peer is closed, as the thread still uses that socket, and before asked is
    // read.
    answering.join();
    close(peer);
    // A WhoRequest from probe-test, marked as the probe's, nothing else.
    EXPECT_EQ(asked, "300170726f62652d7465737400");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("Interfaces:\n  lo         127.0.0.1/8        no broadcast\n"),
              std::string::npos)
        << o.out;
    // The peer's four datagrams in the report: the first reply is bob's answer, the one to someone
    // counts as heard otherwise, as does cleo's text, and Znope is the undecodable one.
    const std::string report =
        "Sent a WhoRequest from \"probe-test\" to port 47410 and listened for 2 s.\n"
        "Own broadcast:\n"
        "  127.255.255.255: came back from 127.0.0.1 on lo\n"
        "Answered:\n"
        "  bob [DND] from 127.0.0.1 on lo\n"
        "Heard otherwise:\n"
        "  bob: WhoReply from 127.0.0.1 on lo\n"
        "  cleo: ChannelText from 127.0.0.1 on lo\n"
        "  1 undecodable datagram(s) from 127.0.0.1\n"
        "Invisible users answer no WhoRequest: they are missing above unless they sent "
        "something meanwhile.\n";
    EXPECT_NE(o.out.find(report), std::string::npos) << o.out;
}

// Also covers a fraction as --seconds and the nick used without --nick, which is "probe-" and the
// host name.
TEST(WireTool, ProbeThatHearsNothingExitsWithOne) {
    TESSARINE_REQUIRE_PRIVATE_NETWORK();
    // No route to the address here, and nobody else: nothing comes back.
    const Outcome o = RunTool(
        {"probe", "--port", std::to_string(kProbePort), "--to", "10.9.9.9", "--seconds", "0.2"},
        "");
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    char host[256] = "";
    // gethostname may leave out the NUL when it cuts a long name. The array starts zeroed and its
    // last byte is never offered, so host is always terminated.
    gethostname(host, sizeof host - 1);
    EXPECT_NE(o.out.find(std::string("Sent a WhoRequest from \"probe-") + host + "\""),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("  10.9.9.9: not sent: Network is unreachable\nAnswered:\n  (nobody)\n"
                         "Heard otherwise:\n  (nothing)\n"),
              std::string::npos)
        << o.out;
}

}  // namespace

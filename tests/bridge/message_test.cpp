// The IRC line parser and writer against the published tables of lines and their parts, and
// against what a hostile server may send.

#include "bridge/message.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace {

const std::string kTables = TESSARINE_IRC_PARSER_TESTS;

std::string Shown(const std::string& s) {
    std::string out;
    for (const unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

void PrintTo(const IrcMessage& m, std::ostream* os) {
    *os << "{tags:";
    for (const auto& [k, v] : m.tags) *os << " " << Shown(k) << "=" << Shown(v);
    *os << "; source: " << Shown(m.source) << "; verb: " << Shown(m.verb) << "; params:";
    for (const std::string& p : m.params) *os << " [" << Shown(p) << "]";
    *os << "}";
}

namespace {

// A case's "atoms": missing keys are empty; tags in the order the file lists them.
IrcMessage Atoms(const YAML::Node& atoms) {
    IrcMessage m;
    if (atoms["tags"])
        for (const auto& tag : atoms["tags"])
            m.tags.emplace_back(tag.first.as<std::string>(),
                                tag.second.IsNull() ? std::string() : tag.second.as<std::string>());
    if (atoms["source"]) m.source = atoms["source"].as<std::string>();
    if (atoms["verb"]) m.verb = atoms["verb"].as<std::string>();
    if (atoms["params"])
        for (const auto& p : atoms["params"]) m.params.push_back(p.as<std::string>());
    return m;
}

// Tags compare as a set: the split table gives them as a map, whose order means nothing.
IrcMessage SortedTags(IrcMessage m) {
    std::sort(m.tags.begin(), m.tags.end());
    return m;
}

TEST(IrcMessage, SplitsEveryPublishedLine) {
    const YAML::Node cases = YAML::LoadFile(kTables + "/msg-split.yaml")["tests"];
    ASSERT_TRUE(cases.IsSequence());
    ASSERT_GT(cases.size(), 0u);
    for (const auto& c : cases) {
        const std::string input = c["input"].as<std::string>();
        SCOPED_TRACE(Shown(input));
        IrcMessage parsed;
        ASSERT_EQ(ParseIrcMessage(input, parsed), IrcParse::Ok);
        EXPECT_EQ(SortedTags(parsed), SortedTags(Atoms(c["atoms"])));
    }
}

TEST(IrcMessage, JoinsEveryPublishedMessageIntoOneOfItsLines) {
    const YAML::Node cases = YAML::LoadFile(kTables + "/msg-join.yaml")["tests"];
    ASSERT_TRUE(cases.IsSequence());
    ASSERT_GT(cases.size(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c["desc"] ? c["desc"].as<std::string>() : std::string("(no description)"));
        const std::string line = FormatIrcMessage(Atoms(c["atoms"]));
        std::vector<std::string> matches;
        for (const auto& m : c["matches"]) matches.push_back(m.as<std::string>());
        EXPECT_NE(std::find(matches.begin(), matches.end(), line), matches.end())
            << "made: " << Shown(line);
    }
}

// The tables are copied into the repository so that a fresh clone has them; where the shared
// collection sits beside the checkout, the copies must still be the same.
TEST(IrcMessage, TheCopiedTablesAreTheSharedOnes) {
    const std::string shared = TESSARINE_SHARED_PARSER_TESTS;
    std::ifstream probe(shared + "/msg-split.yaml");
    if (!probe) GTEST_SKIP() << "no shared collection at " << shared;
    for (const char* name : {"msg-split.yaml", "msg-join.yaml", "LICENSE"}) {
        auto text = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_EQ(text(kTables + "/" + name), text(shared + "/" + name)) << name;
    }
}

TEST(IrcMessage, RefusesLinesWithoutAVerbOrWithLineBytes) {
    struct Case {
        std::string line;
        IrcParse result;
    };
    const Case cases[] = {
        {"", IrcParse::Empty},
        {"    ", IrcParse::Empty},
        {":server", IrcParse::NoVerb},
        {":server   ", IrcParse::NoVerb},
        {"@a=b", IrcParse::NoVerb},
        {"@a=b :server ", IrcParse::NoVerb},
        {std::string("PRIVMSG #c :a\0b", 15), IrcParse::BadByte},
        {"PRIVMSG #c :a\rQUIT", IrcParse::BadByte},
        {"PRIVMSG #c :a\nQUIT", IrcParse::BadByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.line));
        IrcMessage m;
        EXPECT_EQ(ParseIrcMessage(c.line, m), c.result);
    }
}

// A part that no line can carry gives no line at all: never a command the text smuggled in.
TEST(IrcMessage, WritesNothingForPartsNoLineCanCarry) {
    const IrcMessage cases[] = {
        {{}, "", "", {"x"}},
        {{}, "", "PRIV MSG", {"x"}},
        {{}, "", "PRIVMSG", {"#c", "a\r\nQUIT :bye"}},
        {{}, "", "PRIVMSG", {std::string("a\0b", 3)}},
        {{}, "", "PRIVMSG", {"two words", "x"}},
        {{}, "", "PRIVMSG", {"", "x"}},
        {{}, "", "PRIVMSG", {":colon", "x"}},
        {{}, "a b", "PRIVMSG", {"x"}},
        {{}, "a\nb", "PRIVMSG", {"x"}},
        {{{"a;b", "1"}}, "", "PRIVMSG", {"x"}},
        {{{"", "1"}}, "", "PRIVMSG", {"x"}},
    };
    for (const IrcMessage& m : cases) {
        SCOPED_TRACE(testing::PrintToString(m));
        EXPECT_EQ(FormatIrcMessage(m), "");
    }
}

// What the writer makes, the parser gives back: every byte but NUL, CR and LF survives in a
// trailing parameter and in a tag value.
TEST(IrcMessage, EveryByteOfATextRoundTrips) {
    std::string text;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') text += static_cast<char>(b);
    const IrcMessage sent{{{"k", text}}, "nick!user@host", "PRIVMSG", {"#chan", text}};
    const std::string line = FormatIrcMessage(sent);
    ASSERT_NE(line, "");
    IrcMessage back;
    ASSERT_EQ(ParseIrcMessage(line, back), IrcParse::Ok);
    EXPECT_EQ(back, sent);
}

}  // namespace

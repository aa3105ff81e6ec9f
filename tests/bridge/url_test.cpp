// The bridge's address, its settings and the password rules.

#include "bridge/url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/settings.h"

namespace {

const char kPin[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(IrcUrl, ReadsEveryPartOfAnAddress) {
    struct Case {
        const char* text;
        bool tls;
        const char* nick;
        const char* password;
        bool has_password;
        const char* host;
        int port;
        const char* channel;
        bool sasl;
        bool pinned;
    };
    const std::string pinned = std::string("ircs://h/c?fingerprint=") + kPin;
    const std::string both = std::string("ircs://n:p@h/c?sasl&fingerprint=") + kPin;
    const Case cases[] = {
        {"irc://irc.example.net/tea", false, "", "", false, "irc.example.net", 6667, "tea", false,
         false},
        {"ircs://irc.example.net/tea", true, "", "", false, "irc.example.net", 6697, "tea", false,
         false},
        {"IRC://host:7000/tea", false, "", "", false, "host", 7000, "tea", false, false},
        {"irc://bridge@10.0.0.1/%23tea", false, "bridge", "", false, "10.0.0.1", 6667, "tea", false,
         false},
        {"irc://bridge:s%3Acret%40x@host/tea", false, "bridge", "s:cret@x", true, "host", 6667,
         "tea", false, false},
        {"irc://bridge:@host/tea", false, "bridge", "", true, "host", 6667, "tea", false, false},
        {"irc://host/#tea", false, "", "", false, "host", 6667, "tea", false, false},
        {"ircs://[2001:db8::1]:6698/tea", true, "", "", false, "2001:db8::1", 6698, "tea", false,
         false},
        {"ircs://acct:pw@host/tea?sasl", true, "acct", "pw", true, "host", 6697, "tea", true,
         false},
        {pinned.c_str(), true, "", "", false, "h", 6697, "c", false, true},
        {both.c_str(), true, "n", "p", true, "h", 6697, "c", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IrcUrl url;
        std::string error;
        ASSERT_TRUE(ParseIrcUrl(c.text, url, error)) << error;
        EXPECT_EQ(url.tls, c.tls);
        EXPECT_EQ(url.nick, c.nick);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.has_password, c.has_password);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.channel, c.channel);
        EXPECT_EQ(url.sasl, c.sasl);
        EXPECT_EQ(url.pinned, c.pinned);
    }
}

TEST(IrcUrl, ReadsTheFingerprintWithOrWithoutColons) {
    std::string colons;
    for (int i = 0; i < 64; i += 2) colons += std::string(i ? ":" : "") + std::string(kPin + i, 2);
    for (const std::string& pin : {std::string(kPin), colons}) {
        IrcUrl url;
        std::string error;
        ASSERT_TRUE(ParseIrcUrl("ircs://h/c?fingerprint=" + pin, url, error)) << error;
        EXPECT_EQ(url.fingerprint[0], 0x9f);
        EXPECT_EQ(url.fingerprint[31], 0x08);
        EXPECT_EQ(ShownIrcUrl(url), std::string("ircs://h:6697/c?fingerprint=") + kPin);
    }
}

// Each fault is refused with a line that says what is wrong, and no line repeats a password.
TEST(IrcUrl, RefusesFaultsWithoutShowingThePassword) {
    struct Case {
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"http://host/tea", "irc://"},
        {"irc://host", "no channel"},
        {"irc://host/", "no channel"},
        {"irc://host/%23", "no channel"},
        {"irc://host/te a", "blank"},
        {"irc://host/a,b", "comma"},
        {"irc://host:0/tea", "port"},
        {"irc://host:65536/tea", "port"},
        {"irc://host:/tea", "port"},
        {"irc://host:66x/tea", "port"},
        {"irc:///tea", "no server"},
        {"irc://ho_st/tea", "host name"},
        {"irc://2001:db8::1/tea", "brackets"},
        {"irc://[2001:db8::1/tea", "]"},
        {"irc://:Sekrit9@host/tea", "no nickname"},
        {"irc://n:Sekrit9%0D%0AQUIT@host/tea", "%-escape"},
        {"irc://n:Sekrit9%2@host/tea", "%-escape"},
        {"irc://host/tea?fingerprint=00", "64 hex"},
        {std::string("irc://host/tea?fingerprint=") + kPin, "ircs://"},
        {std::string("ircs://host/tea?fingerprint=") + kPin + "00", "64 hex"},
        {"ircs://host/tea?insecure", "unknown option"},
        {"ircs://host/tea?sasl", "NICK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IrcUrl url;
        std::string error;
        EXPECT_FALSE(ParseIrcUrl(c.text, url, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find("Sekrit9"), std::string::npos) << error;
    }
}

TEST(IrcUrl, ShowsItselfWithoutThePassword) {
    IrcUrl url;
    std::string error;
    ASSERT_TRUE(ParseIrcUrl("ircs://bridge:Sekrit9@[::1]/tea?sasl", url, error)) << error;
    EXPECT_EQ(ShownIrcUrl(url), "ircs://bridge@[::1]:6697/tea?sasl");
    EXPECT_EQ(IrcServerName(url), "[::1]:6697");
}

struct Resolved {
    bool ok;
    IrcSettings settings;
    std::vector<std::string> notes;
    std::string error;
};

Resolved Resolve(const IrcSources& sources) {
    Resolved r;
    r.ok = ResolveIrcSettings(sources, r.settings, r.notes, r.error);
    return r;
}

TEST(IrcSettings, TheOptionWinsAndThePasswordComesFromOneSource) {
    struct Case {
        const char* option;
        const char* stored;
        const char* variable;
        const char* host;
        const char* password;
        int notes;  // the one about a password on the command line
        bool stored_password;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0, false},
        {nullptr, "irc://stored/tea", nullptr, "stored", "", 0, false},
        {"irc://given/tea", "irc://stored/tea", nullptr, "given", "", 0, false},
        {"irc://n:Sekrit9@given/tea", nullptr, nullptr, "given", "Sekrit9", 1, false},
        {"irc://n:Sekrit9@given/tea", nullptr, "fromenv", "given", "Sekrit9", 1, false},
        {"irc://given/tea", nullptr, "fromenv", "given", "fromenv", 0, false},
        {nullptr, "irc://n:Sekrit9@stored/tea", nullptr, "stored", "Sekrit9", 0, true},
        {nullptr, "irc://stored/tea", "fromenv", "stored", "fromenv", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option ? c.option : "-") + " " + (c.stored ? c.stored : "-"));
        const Resolved r = Resolve({c.option, c.stored, nullptr, c.variable});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.settings.enabled, c.host != nullptr);
        if (c.host) {
            EXPECT_EQ(r.settings.url.host, c.host);
        }
        if (c.password) {
            EXPECT_EQ(r.settings.url.password, c.password);
        }
        ASSERT_EQ(static_cast<int>(r.notes.size()), c.notes);
        for (const std::string& note : r.notes) {
            EXPECT_NE(note.find(kIrcPasswordVariable), std::string::npos) << note;
            EXPECT_EQ(note.find("Sekrit9"), std::string::npos) << note;
        }
        EXPECT_EQ(r.settings.stored_password, c.stored_password);
    }
}

TEST(IrcSettings, FaultsNameWhereTheAddressCameFrom) {
    struct Case {
        IrcSources sources;
        const char* says;
    };
    const Case cases[] = {
        {{"", nullptr, nullptr, nullptr}, "--irc needs an address"},
        {{"irc://n:Sekrit9@host", nullptr, nullptr, nullptr},
         "--irc: the address names no channel"},
        {{nullptr, "irc://n:Sekrit9@host", nullptr, nullptr}, "IRC in TS2.INI: "},
        {{"ircs://acct@host/tea?sasl", nullptr, nullptr, nullptr}, "?sasl needs a password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Resolved r = Resolve(c.sources);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("Sekrit9"), std::string::npos) << r.error;
    }
    EXPECT_TRUE(Resolve({nullptr, nullptr, nullptr, "x"}).ok);
    EXPECT_TRUE(Resolve({"ircs://acct@host/tea?sasl", nullptr, nullptr, "pw"}).ok);
}

TEST(IrcSettings, PuppetsAreCountedFromZeroToTheMost) {
    struct Case {
        const char* text;
        int puppets;
        bool note;
    };
    const Case cases[] = {
        {nullptr, 50, false}, {"", 50, false},       {"0", 0, false},
        {"7", 7, false},      {"1000", 1000, false}, {"1001", 50, true},
        {"-1", 50, true},     {"12x", 50, true},     {" 5", 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        const Resolved r = Resolve({nullptr, "irc://h/c", c.text, nullptr});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.settings.puppets, c.puppets);
        EXPECT_EQ(r.notes.size(), c.note ? 1u : 0u);
    }
}

TEST(IrcSettings, AFileHoldingAPasswordIsMadeTheOwnersOnly) {
    char folder[] = "/tmp/tessarine-irc-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/TS2.INI";
    std::ofstream(path) << "[TSOS2]\nIRC=irc://n:pw@h/c\n";
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    bool changed = false;
    std::string error;
    ASSERT_TRUE(KeepOwnerOnly(path.c_str(), changed, error)) << error;
    EXPECT_TRUE(changed);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(KeepOwnerOnly(path.c_str(), changed, error));
    EXPECT_FALSE(changed);
    unlink(path.c_str());
    rmdir(folder);
}

}  // namespace

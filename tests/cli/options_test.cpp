// The command line: the options that take a value, and the folder --profile makes and enters.

#include "frontends/cli/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontends/cli/profile.h"

namespace {

// ParseOptions on "tessarine ARGS...".
bool Parse(std::vector<std::string> args, Options& options, std::string& error) {
    args.insert(args.begin(), "tessarine");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return ParseOptions(static_cast<int>(args.size()), argv.data(), options, error);
}

TEST(Options, ProfileTakesAFolderOnlyWhenOneFollows) {
    struct {
        std::vector<std::string> args;
        std::string dir;
        Frontend frontend;
    } cases[] = {
        {{"--profile"}, "", Frontend::Automatic},
        {{"--profile", "here/there"}, "here/there", Frontend::Automatic},
        {{"--profile=/abs"}, "/abs", Frontend::Automatic},
        // The next argument is an option, not a folder.
        {{"--profile", "--headless"}, "", Frontend::Headless},
        {{"--headless", "--profile", "d", "--ui=tty"}, "d", Frontend::Tty},
    };
    for (const auto& c : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(Parse(c.args, options, error)) << c.args[0] << ": " << error;
        EXPECT_TRUE(options.profile) << c.args[0];
        EXPECT_EQ(options.profile_dir, c.dir) << c.args[0];
        EXPECT_EQ(options.frontend, c.frontend) << c.args[0];
    }
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--headless"}, options, error));
    EXPECT_FALSE(options.profile);
    EXPECT_FALSE(Parse({"--profile="}, options, error));
    EXPECT_EQ(error, "tessarine: --profile= needs a folder (or use --profile alone)");
}

TEST(Options, IrcTakesAnAddressAndNeverRepeatsIt) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--irc", "irc://n:Sekrit9@host/tea"},
          std::vector<std::string>{"--irc=ircs://host:7000/%23tea"}}) {
        Options options;
        std::string error;
        ASSERT_TRUE(Parse(args, options, error)) << error;
        EXPECT_TRUE(options.irc);
        EXPECT_EQ(options.irc_url, args.back().substr(args.back().rfind("irc")));
    }
    struct {
        std::vector<std::string> args;
        std::string error;
    } faults[] = {
        {{"--irc"}, "tessarine: --irc needs an address: irc://HOST/CHANNEL"},
        {{"--irc="}, "tessarine: --irc needs an address: irc://HOST/CHANNEL"},
        {{"--irc", "irc://n:Sekrit9@host"},
         "tessarine: --irc: the address names no channel "
         "(irc://[NICK[:PASSWORD]@]HOST[:PORT]/CHANNEL or ircs://...)"},
    };
    for (const auto& f : faults) {
        Options options;
        std::string error;
        EXPECT_FALSE(Parse(f.args, options, error)) << f.args[0];
        EXPECT_EQ(error, f.error);
    }
}

TEST(Options, PortTakesANumberFrom1To65535) {
    for (const auto& [args, port] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"--port", "1"}, 1}, {{"--port=65535"}, 65535}, {{"--port", "8168"}, 8168}}) {
        Options options;
        std::string error;
        ASSERT_TRUE(Parse(args, options, error)) << args.back() << ": " << error;
        EXPECT_EQ(options.port, port);
    }
    for (const auto& [args, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--port", "0"}, ", not '0'"},
             {{"--port", "65536"}, ", not '65536'"},
             {{"--port", "80x"}, ", not '80x'"},
             {{"--port", "-1"}, ", not '-1'"},
             {{"--port", " 80"}, ", not ' 80'"},
             {{"--port=99999999999999999999"}, ", not '99999999999999999999'"},
             {{"--port"}, ""},
             {{"--port="}, ""},
         }) {
        Options options;
        std::string error;
        EXPECT_FALSE(Parse(args, options, error)) << args.back();
        EXPECT_EQ(error, "tessarine: --port needs a port number from 1 to 65535" + said);
    }
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--headless"}, options, error));
    EXPECT_EQ(options.port, 0) << "no --port: the stored one";
}

TEST(Options, UiTakesItsValueInEitherForm) {
    for (const auto& [args, frontend] : std::vector<std::pair<std::vector<std::string>, Frontend>>{
             {{"--ui=qt"}, Frontend::Qt},
             {{"--ui", "qt"}, Frontend::Qt},
             {{"--ui", "tty", "--port", "9000"}, Frontend::Tty},
             {{"--ui=headless"}, Frontend::Headless},
             {{"--ui", "headless", "--script"}, Frontend::Headless},
             {{"--headless"}, Frontend::Headless},
         }) {
        Options options;
        std::string error;
        ASSERT_TRUE(Parse(args, options, error)) << args[0] << " " << args.back() << ": " << error;
        EXPECT_EQ(options.frontend, frontend) << args[0] << " " << args.back();
    }
}

TEST(Options, AWrongArgumentIsNamedInOneLine) {
    for (const auto& [args, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--ui=gtk"}, "--ui needs headless, qt or tty, not 'gtk'"},
             {{"--ui", "Qt"}, "--ui needs headless, qt or tty, not 'Qt'"},
             {{"--ui"}, "--ui needs headless, qt or tty"},
             {{"--ui="}, "--ui needs headless, qt or tty"},
             {{"--bogus"}, "unknown option '--bogus'"},
             {{"-x"}, "unknown option '-x'"},
             {{"--headless", "hello"},
              "unexpected operand 'hello' (the program takes options only)"},
             {{"-"}, "unexpected operand '-' (the program takes options only)"},
             {{"--", "--help"}, "unexpected operand '--help' (the program takes options only)"},
             {{"--script"}, "--script needs --headless"},
         }) {
        Options options;
        std::string error;
        EXPECT_FALSE(Parse(args, options, error)) << args[0];
        EXPECT_EQ(error, "tessarine: " + said);
    }
    Options options;
    std::string error;
    EXPECT_TRUE(Parse({"--headless", "--"}, options, error)) << "nothing after the end: " << error;
}

TEST(Options, NickStillTakesTheNextArgumentWhateverItIs) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--nick", "--port", "--headless"}, options, error)) << error;
    EXPECT_EQ(options.nick, "--port");
    EXPECT_EQ(options.frontend, Frontend::Headless);
    EXPECT_FALSE(Parse({"--nick"}, options, error));
    EXPECT_EQ(error, "tessarine: --nick needs a name");
    EXPECT_FALSE(Parse({"--nickname", "x"}, options, error));
    EXPECT_EQ(error, "tessarine: unknown option '--nickname'");
}

// Each test in a scratch folder of its own, with the environment and umask put back.
class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessarine-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(getcwd(start_, sizeof start_), nullptr);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? value : "", value != nullptr});
        }
    }
    void TearDown() override {
        ASSERT_EQ(chdir(start_), 0);
        umask(022);
        for (const auto& s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        std::filesystem::remove_all(dir_);
    }
    static std::string Cwd() {
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) ? cwd : "";
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::string dir_;
    char start_[PATH_MAX] = {};
    std::vector<Saved> saved_;
};

TEST_F(ProfileTest, DefaultFolderIsInTheUsersConfigurationFolder) {
    std::string error;
    setenv("HOME", "/home/anna", 1);
    setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(DefaultProfileDirectory(error), "/srv/config/tessarine");
    // A relative XDG_CONFIG_HOME counts as not set, and so does an empty one.
    for (const char* config : {"relative/config", ""}) {
        setenv("XDG_CONFIG_HOME", config, 1);
        EXPECT_EQ(DefaultProfileDirectory(error), "/home/anna/.config/tessarine") << config;
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DefaultProfileDirectory(error), "/home/anna/.config/tessarine");
    EXPECT_EQ(error, "");
}

TEST_F(ProfileTest, MissingFoldersAreMadeOwnerOnlyAndEntered) {
    // A umask that would leave the owner without write and search bits.
    umask(0277);
    const std::string profile = dir_ + "/a/b/tessarine";
    std::string error;
    ASSERT_TRUE(EnterProfileDirectory(profile, error)) << error;
    umask(022);
    EXPECT_EQ(Cwd(), profile);
    for (const std::string& made : {dir_ + "/a", dir_ + "/a/b", profile})
        EXPECT_EQ(ModeOf(made), 0700u) << made;
    // What is opened by name now lands in the profile.
    std::ofstream("TS2.INI") << "[TSOS2]\n";
    EXPECT_EQ(ModeOf(profile + "/TS2.INI") & 0700, 0600u);
}

TEST_F(ProfileTest, AFolderThatExistsKeepsItsModeAndARelativeOneIsFromTheCurrentFolder) {
    ASSERT_EQ(mkdir((dir_ + "/shared").c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir_ + "/shared").c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::string error;
    ASSERT_TRUE(EnterProfileDirectory("shared/", error)) << error;
    EXPECT_EQ(Cwd(), dir_ + "/shared");
    EXPECT_EQ(ModeOf(dir_ + "/shared"), 0755u);
    ASSERT_TRUE(EnterProfileDirectory("new", error)) << error;
    EXPECT_EQ(Cwd(), dir_ + "/shared/new");
    EXPECT_EQ(ModeOf(dir_ + "/shared/new"), 0700u);
}

TEST_F(ProfileTest, AFolderThatCannotBeMadeOrEnteredIsNamedWithTheReason) {
    std::ofstream(dir_ + "/file") << "not a folder\n";
    std::string error;
    EXPECT_FALSE(EnterProfileDirectory(dir_ + "/file", error));
    EXPECT_EQ(error, "cannot enter the folder " + dir_ + "/file: Not a directory");
    EXPECT_FALSE(EnterProfileDirectory(dir_ + "/file/sub/deeper", error));
    EXPECT_EQ(error, "cannot make the folder " + dir_ + "/file/sub: Not a directory");
    EXPECT_EQ(Cwd(), start_) << "a failure changes no folder";
}

}  // namespace

namespace {

TEST(Options, JsonGoesWithHeadlessOnly) {
    const struct {
        std::vector<std::string> args;
        std::string error;  // empty: taken
    } cases[] = {
        {{"--headless", "--json"}, ""},
        {{"--json", "--ui=headless"}, ""},
        {{"--json"}, "tessarine: --json needs --headless"},
        {{"--ui=tty", "--json"}, "tessarine: --json needs --headless"},
        {{"--headless", "--script", "--json"}, "tessarine: --json and --script do not go together"},
    };
    for (const auto& c : cases) {
        Options options;
        std::string error;
        EXPECT_EQ(Parse(c.args, options, error), c.error.empty()) << c.args[0];
        EXPECT_EQ(error, c.error) << c.args[0];
        if (c.error.empty()) {
            EXPECT_TRUE(options.json) << c.args[0];
        }
    }
}

}  // namespace

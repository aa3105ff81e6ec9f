#include "app/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/settings_file.h"

namespace {

// Each test runs in a fresh empty folder, since the file lives in the current directory.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessarine-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        chdir("/");
        std::system(("rm -rf " + dir_).c_str());
    }
    static std::string FileText() {
        std::ifstream in(kProfileFileName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteFileText(const std::string& text) {
        std::ofstream(kProfileFileName, std::ios::binary) << text;
    }
    static std::string ReadText(const char* key, std::size_t capacity = 1023) {
        char buffer[2048] = {};
        ReadProfileData(key, buffer, capacity);
        return buffer;
    }
    std::string dir_;
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndLeavesBuffersAlone) {
    struct {
        const char* key;
        int32_t fallback;
    } flags[] = {{"FPROT", 0}, {"TDISP", 0}, {"ISHOW", 1}, {"USHOW", 1}, {"LOG", 0}};
    for (auto f : flags) EXPECT_EQ(ReadProfileInt(f.key, f.fallback), f.fallback) << f.key;

    char nick[52] = "untouched";
    ReadProfileData("NICKNAME", nick, 51);
    EXPECT_STREQ(nick, "untouched");
    EXPECT_EQ(PortFromText(ReadText("PORT", 51).c_str()), 0);
    EXPECT_FALSE(std::ifstream(kProfileFileName).good()) << "reading must not create the file";
}

TEST(PortFromTextTest, ConvertsLikeTheStandardDecimalConversion) {
    struct {
        const char* text;
        int32_t port;
    } cases[] = {
        {"  5000x", 5000},
        {"abc", 0},
        {"-1", -1},
        {"+8167", 8167},
        {"", 0},
        {"\t 12 34", 12},
        {"- 5", 0},
        {"65536", 65536},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (auto c : cases) EXPECT_EQ(PortFromText(c.text), c.port) << '"' << c.text << '"';
}

TEST_F(SettingsTest, EveryByteValueRoundTripsThroughAReadableFile) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    ASSERT_TRUE(WriteProfileString("DNDMSG", all.c_str()));
    EXPECT_EQ(ReadText("DNDMSG"), all);

    // One line for the key: the control characters are escaped, the rest is UTF-8.
    const std::string text = FileText();
    EXPECT_EQ(text.rfind("[TSOS2]\nDNDMSG=", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("\\x01"), std::string::npos);

    // Code page 866 Cyrillic is shown as itself.
    ASSERT_TRUE(WriteProfileString("NICKNAME", "\x8F\xE0\xA8\xA2\xA5\xE2"));
    EXPECT_NE(FileText().find("NICKNAME=Привет\n"), std::string::npos);
}

TEST_F(SettingsTest, StoredValueIsCutToTheCallersCapacity) {
    const std::string sixty(60, 'n');
    ASSERT_TRUE(WriteProfileString("NICKNAME", sixty.c_str()));
    EXPECT_EQ(ReadText("NICKNAME", 51), std::string(51, 'n'));

    // A shorter value leaves a cleared buffer terminated after its last byte.
    ASSERT_TRUE(WriteProfileString("NICKNAME", "ann"));
    EXPECT_EQ(ReadText("NICKNAME", 51), "ann");
}

TEST_F(SettingsTest, EmptyValueReadsBackLikeAMissingKey) {
    ASSERT_TRUE(WriteProfileString("DNDMSG", "busy"));
    ASSERT_TRUE(WriteProfileString("DNDMSG", ""));
    char buffer[16] = "kept";
    ReadProfileData("DNDMSG", buffer, 15);
    EXPECT_STREQ(buffer, "kept");
    ASSERT_TRUE(WriteProfileString("FPROT", ""));
    EXPECT_EQ(ReadProfileInt("FPROT", 7), 7);
}

TEST_F(SettingsTest, FlagsReadBackAsStoredNumbers) {
    struct {
        const char* stored;
        int32_t value;
    } cases[] = {{"1", 1}, {"0", 0}, {"2", 2}, {"x", 0}, {" 3", 3}};
    for (auto c : cases) {
        ASSERT_TRUE(WriteProfileString("USHOW", c.stored));
        EXPECT_EQ(ReadProfileInt("USHOW", 1), c.value) << c.stored;
    }
}

TEST_F(SettingsTest, DamagedFileNeverCrashesAndLosesNothingOnRewrite) {
    const std::string overlong = "LOG=" + std::string(kMaxSettingsLine + 10, '1');
    const std::string damaged = std::string("; my comments\n") + "[Other]\nNICKNAME=not ours\n" +
                                "[TSOS2]\n" + "no equals sign here\n" +
                                std::string("BIN=\xff\xfe\x00\x01", 8) + "\n" +
                                "GENDER=\\q bad escape\n" +  //
                                overlong + "\n" + "NICKNAME=first\n" + "NICKNAME=second\n" +
                                "PORT=5000\r\n" + "[Later]\nx=y";
    WriteFileText(damaged);

    EXPECT_EQ(ReadText("NICKNAME", 51), "first") << "the first of duplicate keys wins";
    EXPECT_EQ(ReadProfileInt("BIN", 9), 9) << "a value that is not UTF-8 counts as missing";
    EXPECT_EQ(ReadText("GENDER", 1), "") << "a bad escape counts as missing";
    EXPECT_EQ(ReadProfileInt("LOG", 0), 0) << "an overlong line counts as missing";
    EXPECT_EQ(ReadProfileInt("PORT", 0), 5000);

    ASSERT_TRUE(WriteProfileString("NICKNAME", "anna"));
    ASSERT_TRUE(WriteProfileString("LOG", "1"));
    std::string expected = damaged;
    expected.replace(expected.find("NICKNAME=first"), 14, "NICKNAME=anna");
    expected.replace(expected.find("PORT=5000\r\n"), 11, "PORT=5000\r\nLOG=1\n");
    EXPECT_EQ(FileText(), expected);
}

TEST_F(SettingsTest, MissingSectionIsAddedAfterTheUsersLines) {
    WriteFileText("[Other]\nKEY=value");
    EXPECT_EQ(ReadText("KEY"), "");
    ASSERT_TRUE(WriteProfileString("GENDER", "1"));
    EXPECT_EQ(FileText(), "[Other]\nKEY=value\n[TSOS2]\nGENDER=1\n");
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFileAndSaysWhy) {
    ASSERT_TRUE(WriteProfileString("NICKNAME", "anna"));
    const std::string before = FileText();

    // A full disk, as far as this process can tell: writes beyond one byte fail.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // Standard error goes to a pipe meanwhile, which the file size limit does not reach.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int saved_stderr = dup(2);
    dup2(pipe_fds[1], 2);
    const bool written = WriteProfileString("DNDMSG", "a long text that does not fit");
    fflush(stderr);
    dup2(saved_stderr, 2);
    close(pipe_fds[1]);
    setrlimit(RLIMIT_FSIZE, &old);
    char chunk[512] = {};
    const ssize_t got = read(pipe_fds[0], chunk, sizeof chunk - 1);
    close(pipe_fds[0]);
    const std::string err(chunk, got > 0 ? static_cast<std::size_t>(got) : 0);

    EXPECT_FALSE(written);
    EXPECT_EQ(FileText(), before);
    EXPECT_NE(err.find("TS2.INI"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(system("ls -A | grep -v '^TS2.INI$' | grep -q ."), 256) << "no temporary left";
}

TEST_F(SettingsTest, UnreadableFileIsNotReplaced) {
    // A folder in the file's place can be neither read as settings nor replaced.
    ASSERT_EQ(mkdir(kProfileFileName, 0755), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteProfileString("NICKNAME", "anna"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("TS2.INI"), std::string::npos) << err;
    struct stat st {};
    ASSERT_EQ(stat(kProfileFileName, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsTest, KilledWriterLeavesTheOldOrTheNewValues) {
    ASSERT_TRUE(WriteProfileString("NICKNAME", "anna"));
    const std::string a(1000, 'a'), b(1000, 'b');
    ASSERT_TRUE(WriteProfileString("DNDMSG", a.c_str()));
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) WriteProfileString("DNDMSG", (i % 2 ? a : b).c_str());
        }
        usleep(200 + 137 * round);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string value = ReadText("DNDMSG");
        EXPECT_TRUE(value == a || value == b) << "round " << round << ": " << value.size();
        EXPECT_EQ(ReadText("NICKNAME", 51), "anna") << "round " << round;
    }
}

}  // namespace

/*
 * Checks how the settings file is found, read, rewritten and reported on, using real files in a
 * temporary folder. Most tests put raw text in the file or store a value through
 * WriteProfileString, then compare what the readers return or what the file holds byte for byte.
 * The start-up tests instead run ReadSettings and look at what it leaves behind: globals such as
 * ChatPort and OwnNick, the broadcast destinations, and its words on standard error. The current
 * directory, the profile store, the umask and those globals belong to the whole process, so the
 * tests of one process must run one after another. The last test leaves the file aside and
 * compares the table of keys with the documentation.
 */
#include "app/settings.h"
#include "chat/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_settings.h"
#include "app/settings_file.h"
#include "app/startup.h"
#include "chat/settings.h"
#include "chat/state.h"
#include "protocol/transport.h"

namespace {

using namespace std::string_literals;

// Each test runs in a fresh empty folder, since the file lives in the current directory.
class SettingsTest : public ::testing::Test {
  protected:
    // The relative file name leads into the new folder only after chdir, so nothing may touch the
    // profile before this has run.
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tessarine-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        // Connects the settings layer to the file functions under test; TearDown puts an empty
        // store back.
        SetProfileStore({ReadProfileValue, WriteProfileString});
    }
    void TearDown() override {
        SetProfileStore({});
        // Leaves the folder before it is deleted, so that the process is not left standing in a
        // directory that no longer exists.
        EXPECT_EQ(chdir("/"), 0);
        std::filesystem::remove_all(dir_);
    }
    // Binary mode keeps CR LF and control bytes as they are. A file that cannot be opened gives an
    // empty string, which the tests without a profile rely on.
    static std::string FileText() {
        std::ifstream in(kProfileFileName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The temporary stream closes at the end of the statement, so the text has reached the file
    // before the next call reads it.
    static void WriteFileText(const std::string& text) {
        std::ofstream(kProfileFileName, std::ios::binary) << text;
    }
    // Folds a missing key into "". A test that has to tell a missing key from a stored value asks
    // ReadProfileValue for nullopt instead.
    static std::string ReadText(const char* key) { return ReadProfileValue(key).value_or(""); }
    static std::string FileText(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Uses lstat, so a symbolic link is reported as a link and not as its target. The result is 0
    // when the name does not exist.
    static mode_t ModeOf(const char* name) {
        struct stat st {};
        return ::lstat(name, &st) == 0 ? st.st_mode : 0;
    }
    // The names in a folder other than those given, "." and "..".
    static std::vector<std::string> OtherNames(const char* folder, std::vector<std::string> known) {
        // Names come in the order of the directory, which is not sorted, so a caller expecting
        // several must sort them. A folder that cannot be opened gives an empty list.
        std::vector<std::string> names;
        DIR* dir = opendir(folder);
        while (const dirent* e = dir ? readdir(dir) : nullptr) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." &&
                std::find(known.begin(), known.end(), name) == known.end())
                names.push_back(name);
        }
        if (dir) closedir(dir);
        return names;
    }
    // Runs the start-up's reading of the settings; gives what it said on standard error.
    static std::string ReadSettingsSaying() {
        ::testing::internal::CaptureStderr();
        // Runs between the capture's start and end, so the returned text holds just what this one
        // reading said; "" means it was silent.
        ReadSettings();
        return ::testing::internal::GetCapturedStderr();
    }
    // The absolute path of the test's folder, needed to delete it after leaving it and to build an
    // absolute link target.
    std::string dir_;
};

TEST_F(SettingsTest, MissingFileReadsAsEveryKeyMissingAndIsNotCreated) {
    for (const SettingKey* key : AllSettings())
        EXPECT_EQ(ReadProfileValue(key->name), std::nullopt) << key->name;
    // With no file each flag falls back to its own default, and these are not all 0: SendInfo and
    // Invisible start as 1.
    struct {
        const Setting<int32_t>* key;
        int32_t fallback;
    } flags[] = {{&setting::FloodProtection, 0},
                 {&setting::Timestamps, 0},
                 {&setting::SendInfo, 1},
                 {&setting::Invisible, 1},
                 {&setting::Logging, 0}};
    for (auto f : flags) EXPECT_EQ(ReadSetting(*f.key), f.fallback) << f.key->name;
    EXPECT_EQ(ReadSetting(setting::Nickname), "");
    EXPECT_FALSE(std::ifstream(kProfileFileName).good()) << "reading must not create the file";
}

// Leading blanks are skipped, one sign is taken and digits are read up to the first other
// character, so "\t 12 34" gives 12. "- 5" gives 0 because the digits must follow the sign
// directly. Numbers too large for 32 bits stop at the nearest limit, while 65536 passes unchanged:
// whether a port can be used is decided at start-up, not here.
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
    // Starts at 1 because the value is passed as a C string, which a zero byte would end.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    ASSERT_TRUE(WriteProfileString("DNDMSG", all.c_str()));
    EXPECT_EQ(ReadText("DNDMSG"), all);

    // One line for the key: the control characters are escaped, the rest is UTF-8.
    const std::string text = FileText();
    // rfind with position 0 looks only at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind("[TSOS2]\nDNDMSG=", 0), 0u) << text;
    // One line end belongs to the section line and one to the key's line. A third would mean that
    // the value's own byte 10 was written raw and broke the line in two.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("\\x01"), std::string::npos);

    // Code page 866 Cyrillic is shown as itself.
    ASSERT_TRUE(WriteProfileString("NICKNAME", "\x8F\xE0\xA8\xA2\xA5\xE2"));
    // The six stored bytes are one character each in code page 866, but the file holds them as
    // UTF-8, so they can be read in a normal editor.
    EXPECT_NE(FileText().find("NICKNAME=Привет\n"), std::string::npos);
}

// The cut happens on reading: all 60 characters are handed to the writer, and the Nickname setting
// gives back the first 51.
TEST_F(SettingsTest, StoredValueIsCutToTheCallersCapacity) {
    const std::string sixty(60, 'n');
    ASSERT_TRUE(WriteProfileString("NICKNAME", sixty.c_str()));
    EXPECT_EQ(ReadSetting(setting::Nickname), std::string(51, 'n'));

    // A shorter value leaves a cleared buffer terminated after its last byte.
    ASSERT_TRUE(WriteProfileString("NICKNAME", "ann"));
    EXPECT_EQ(ReadSetting(setting::Nickname), "ann");
}

TEST_F(SettingsTest, EmptyValueReadsBackLikeAMissingKey) {
    ASSERT_TRUE(WriteProfileString("DNDMSG", "busy"));
    ASSERT_TRUE(WriteProfileString("DNDMSG", ""));
    EXPECT_EQ(ReadProfileValue("DNDMSG"), std::nullopt);
    ASSERT_TRUE(WriteProfileString("FPROT", ""));
    EXPECT_EQ(ReadProfileValue("FPROT"), std::nullopt);
    ASSERT_TRUE(WriteProfileString("ISHOW", ""));
    // ISHOW tells the two possible readings apart: its default is 1, while converting an empty
    // text to a number would give 0.
    EXPECT_EQ(ReadSetting(setting::SendInfo), 1);
}

// A stored text that is no number reads as 0 and not as the default: "x" gives 0 although a
// missing USHOW gives 1. Values other than 0 and 1 are passed on as they are.
TEST_F(SettingsTest, FlagsReadBackAsStoredNumbers) {
    struct {
        const char* stored;
        int32_t value;
    } cases[] = {{"1", 1}, {"0", 0}, {"2", 2}, {"x", 0}, {" 3", 3}};
    for (auto c : cases) {
        ASSERT_TRUE(WriteProfileString("USHOW", c.stored));
        EXPECT_EQ(ReadSetting(setting::Invisible), c.value) << c.stored;
    }
}

TEST_F(SettingsTest, DamagedFileNeverCrashesAndLosesNothingOnRewrite) {
    // Ten digits more than kMaxSettingsLine, besides the key and its '=', so the line is over the
    // limit whatever that constant is.
    const std::string overlong = "LOG=" + std::string(kMaxSettingsLine + 10, '1');
    // The explicit length 8 on the BIN line, four characters and four bytes, keeps the zero byte
    // that would otherwise end the literal. NICKNAME also stands in another section, which must be
    // neither read nor changed, and the last line has no line end.
    const std::string damaged = std::string("; my comments\n") + "[Other]\nNICKNAME=not ours\n" +
                                "[TSOS2]\n" + "no equals sign here\n" +
                                std::string("BIN=\xff\xfe\x00\x01", 8) + "\n" +
                                "GENDER=\\q bad escape\n" +  //
                                overlong + "\n" + "NICKNAME=first\n" + "NICKNAME=second\n" +
                                "PORT=5000\r\n" + "[Later]\nx=y";
    WriteFileText(damaged);

    EXPECT_EQ(ReadSetting(setting::Nickname), "first") << "the first of duplicate keys wins";
    EXPECT_EQ(ReadProfileValue("BIN"), std::nullopt)
        << "a value that is not UTF-8 counts as missing";
    EXPECT_EQ(ReadProfileValue("GENDER"), std::nullopt) << "a bad escape counts as missing";
    EXPECT_EQ(ReadProfileValue("LOG"), std::nullopt) << "an overlong line counts as missing";
    EXPECT_EQ(ReadSetting(setting::Port), 5000);

    ASSERT_TRUE(WriteProfileString("NICKNAME", "anna"));
    ASSERT_TRUE(WriteProfileString("LOG", "1"));
    // The expected file is the damaged one with two edits, so any other changed byte fails the
    // comparison. The first NICKNAME line is replaced, being the one that is read. The overlong
    // LOG line counts as missing, so it stays and a new LOG line goes in at the end of the [TSOS2]
    // section, before [Later].
    std::string expected = damaged;
    expected.replace(expected.find("NICKNAME=first"), 14, "NICKNAME=anna");
    expected.replace(expected.find("PORT=5000\r\n"), 11, "PORT=5000\r\nLOG=1\n");
    EXPECT_EQ(FileText(), expected);
}

// A key under another section's heading is not seen. The user's last line lacks its line end, so
// one has to be added first, or the new heading would be glued to "KEY=value".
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
    // Only the soft limit is lowered; the hard one stays, which is what allows the old value to be
    // set again below. With SIGXFSZ ignored, a write over the limit returns an error instead of
    // killing the process.
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // Standard error goes to a pipe meanwhile, which the file size limit does not reach.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int saved_stderr = dup(2);
    dup2(pipe_fds[1], 2);
    const bool written = WriteProfileString("DNDMSG", "a long text that does not fit");
    // Must come before descriptor 2 is pointed back, or buffered words would go to the real
    // standard error instead of the pipe.
    fflush(stderr);
    dup2(saved_stderr, 2);
    // With descriptor 2 restored, this is the last writing end. Once it is closed, the read below
    // ends even if nothing was said, rather than waiting for ever.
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
    // system gives a wait status, with the exit code in its upper byte. The last grep exits with 1
    // when no name is left after TS2.INI is taken out, and 1 * 256 is 256. A leftover file would
    // give 0.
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
    // The folder must still be there: a refused write may not clear the way for itself by removing
    // what it finds.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A writer killed at any moment must leave one whole value behind. The two values have the same
// length but share no letter, so a mixture or a cut one equals neither.
TEST_F(SettingsTest, KilledWriterLeavesTheOldOrTheNewValues) {
    ASSERT_TRUE(WriteProfileString("NICKNAME", "anna"));
    const std::string a(1000, 'a'), b(1000, 'b');
    ASSERT_TRUE(WriteProfileString("DNDMSG", a.c_str()));
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Never returns: the child goes on writing, changing between the two values, until it
            // is killed, so it cannot run on into the parent's checks.
            for (int i = 0;; ++i) WriteProfileString("DNDMSG", (i % 2 ? a : b).c_str());
        }
        // The wait grows from 200 to 5543 microseconds over the 40 rounds, so that the kill lands
        // at different points of a write.
        usleep(200 + 137 * round);
        kill(child, SIGKILL);
        // Waits until the child is really gone, so that no write is under way while the parent
        // reads, and no zombie is left.
        waitpid(child, nullptr, 0);
        const std::string value = ReadText("DNDMSG");
        EXPECT_TRUE(value == a || value == b) << "round " << round << ": " << value.size();
        EXPECT_EQ(ReadText("NICKNAME"), "anna") << "round " << round;
    }
    // The next start clears away what the killed writers left.
    EXPECT_EQ(ReadSettingsSaying(), "");
    EXPECT_EQ(OtherNames(".", {"TS2.INI"}), std::vector<std::string>{});
}

// A rewrite changes only the line of its key. That line loses the blanks around '=' and before the
// key, while a byte-order mark and the other lines stay as they were. A new line takes the file's
// own line end: a CR LF file gets CR LF, also where its last line had none.
TEST_F(SettingsTest, FilesFromOtherEditorsReadAndRewriteInTheirOwnForm) {
    struct {
        const char* what;
        std::string before;   // the file as another editor left it
        const char* key;      // read, then written
        const char* read;     // what reading it gives
        const char* written;  // the value written
        std::string after;    // the file then
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[TSOS2]\nNICKNAME=anna\nBCAST=10.0.0.255\n", "NICKNAME",
         "anna", "bob", "\xEF\xBB\xBF[TSOS2]\nNICKNAME=bob\nBCAST=10.0.0.255\n"},
        {"byte-order mark, key added", "\xEF\xBB\xBF[TSOS2]\nNICKNAME=anna\n", "GENDER", "", "1",
         "\xEF\xBB\xBF[TSOS2]\nNICKNAME=anna\nGENDER=1\n"},
        {"blanks around '='", "[TSOS2]\nNICKNAME = bob\n", "NICKNAME", "bob", "ann",
         "[TSOS2]\nNICKNAME=ann\n"},
        {"tabs around '='", "[TSOS2]\n\tPORT\t=\t5000\t\n", "PORT", "5000", "6000",
         "[TSOS2]\nPORT=6000\n"},
        {"CR LF, replaced", "[TSOS2]\r\nNICKNAME = anna\r\nLOG=1\r\n", "NICKNAME", "anna", "bob",
         "[TSOS2]\r\nNICKNAME=bob\r\nLOG=1\r\n"},
        {"CR LF, added", "[TSOS2]\r\nLOG=1\r\n", "TDISP", "", "1",
         "[TSOS2]\r\nLOG=1\r\nTDISP=1\r\n"},
        {"CR LF, section added", "; mine\r\n", "GENDER", "", "1",
         "; mine\r\n[TSOS2]\r\nGENDER=1\r\n"},
        {"CR LF, unterminated", "[TSOS2]\r\nLOG=1", "TDISP", "", "0",
         "[TSOS2]\r\nLOG=1\r\nTDISP=0\r\n"},
        {"LF, unterminated", "[TSOS2]\nLOG=1", "TDISP", "", "0", "[TSOS2]\nLOG=1\nTDISP=0\n"},
    };
    // The read comes before the write to show that the foreign form is understood as it stands;
    // the second read shows that the rewritten form is too.
    for (const auto& c : cases) {
        WriteFileText(c.before);
        EXPECT_EQ(ReadText(c.key), c.read) << c.what;
        ASSERT_TRUE(WriteProfileString(c.key, c.written)) << c.what;
        EXPECT_EQ(FileText(), c.after) << c.what;
        EXPECT_EQ(ReadText(c.key), c.written) << c.what;
    }
}

// Blanks at the ends of a raw value are dropped on reading, so the outermost one on each side is
// written as \x20. It shields those further in: "  two  " needs only its first and last blank
// escaped, and blanks between words stay plain.
TEST_F(SettingsTest, BlanksAtTheEndsOfAValueAreEscapedAndRoundTrip) {
    struct {
        const char* value;
        const char* line;
    } cases[] = {
        {" bob", "AWAYMSG=\\x20bob\n"},
        {"bob ", "AWAYMSG=bob\\x20\n"},
        {" ", "AWAYMSG=\\x20\n"},
        {"  two  ", "AWAYMSG=\\x20 two \\x20\n"},
        {"in the middle", "AWAYMSG=in the middle\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteProfileString("AWAYMSG", c.value));
        EXPECT_EQ(ReadText("AWAYMSG"), c.value) << '"' << c.value << '"';
        EXPECT_EQ(FileText(), "[TSOS2]\n"s + c.line) << '"' << c.value << '"';
    }
}

// A new file gets 0666 less the umask, so 027 gives 0640. A file that is replaced keeps its own
// bits whatever the umask says: 0664 stays 0664 even under 077, where a new file would get 0600.
TEST_F(SettingsTest, NewFileTakesTheUmaskAndARewriteKeepsTheBits) {
    struct {
        mode_t umask_bits;
        mode_t old_bits;  // of the file replaced, 0 for none
        mode_t expected;
    } cases[] = {
        {022, 0, 0644},    {077, 0, 0600},    {002, 0, 0664},  {027, 0, 0640},
        {022, 0600, 0600}, {077, 0664, 0664}, {0, 0640, 0640},
    };
    const mode_t saved = umask(022);
    for (const auto& c : cases) {
        std::remove(kProfileFileName);
        if (c.old_bits) {
            WriteFileText("[TSOS2]\nLOG=0\n");
            // chmod sets the bits exactly, whereas creating the file with them would let the umask
            // take some away.
            ASSERT_EQ(chmod(kProfileFileName, c.old_bits), 0);
        }
        umask(c.umask_bits);
        const bool written = WriteProfileString("LOG", "1");
        // Set back before the assertion, which leaves the test when it fails, so that a failure
        // does not keep the case's umask in force.
        umask(022);
        ASSERT_TRUE(written);
        EXPECT_EQ(ModeOf(kProfileFileName) & 07777, c.expected)
            << std::oct << "umask " << c.umask_bits << ", old " << c.old_bits;
    }
    // The umask belongs to the process and would otherwise reach the tests that follow.
    umask(saved);
}

TEST_F(SettingsTest, ASymlinkedProfileIsWrittenThroughToItsTarget) {
    ASSERT_EQ(mkdir("real", 0755), 0);
    ASSERT_EQ(mkdir("real/deeper", 0755), 0);
    const std::string here = dir_;
    struct {
        const char* what;
        std::string link;    // what TS2.INI points to
        const char* target;  // the file that must hold the settings, from the test folder
        bool exists;         // whether the target is there before the write
    } cases[] = {
        {"relative", "real/profile.ini", "real/profile.ini", true},
        {"absolute", here + "/real/abs.ini", "real/abs.ini", true},
        {"dangling", "real/new.ini", "real/new.ini", false},
        {"chain", "real/link2", "real/deeper/end.ini", true},  // real/link2 -> deeper/end.ini
    };
    // A relative target counts from the folder of the link itself, so this one means
    // real/deeper/end.ini, not deeper/end.ini in the test folder.
    ASSERT_EQ(symlink("deeper/end.ini", "real/link2"), 0);
    for (const auto& c : cases) {
        // Removes the link of the case before and not the file it points to, which is still
        // expected in the check of real/ at the end.
        std::remove(kProfileFileName);
        ASSERT_EQ(symlink(c.link.c_str(), kProfileFileName), 0) << c.what;
        if (c.exists) {
            std::ofstream(c.target, std::ios::binary) << "; kept\n[TSOS2]\nLOG=0\n";
            ASSERT_EQ(chmod(c.target, 0640), 0);
        }
        ASSERT_TRUE(WriteProfileString("LOG", "1")) << c.what;
        EXPECT_TRUE(S_ISLNK(ModeOf(kProfileFileName))) << c.what << ": the link stays a link";
        // An existing target keeps its comment line and has LOG changed in place, while a dangling
        // link has its target created with just the section and the key.
        EXPECT_EQ(FileText(c.target), c.exists ? "; kept\n[TSOS2]\nLOG=1\n" : "[TSOS2]\nLOG=1\n")
            << c.what;
        if (c.exists) {
            EXPECT_EQ(ModeOf(c.target) & 07777, 0640u) << c.what;
        }
        EXPECT_EQ(ReadText("LOG"), "1") << c.what;
    }
    // Both folders are searched, since a temporary could be left beside the link or beside its
    // target.
    EXPECT_EQ(OtherNames(".", {"TS2.INI", "real"}), std::vector<std::string>{}) << "temporaries";
    EXPECT_EQ(OtherNames("real", {"profile.ini", "abs.ini", "new.ini", "link2", "deeper"}),
              std::vector<std::string>{});
}

// Only a plain, unlocked file is removed, and only if it is named as a dot, the profile's name, a
// dot and exactly six letters or digits. Each name in the second list breaks one of these
// conditions, for example three or seven characters, a hyphen among the six, or another file's
// name.
TEST_F(SettingsTest, StartRemovesOnlyTheTemporariesOfKilledWriters) {
    ASSERT_TRUE(WriteProfileString("NICKNAME", "anna"));
    ASSERT_EQ(mkdir("real", 0755), 0);
    const std::vector<std::string> stale = {".TS2.INI.Ab3dE9", ".TS2.INI.zzzzzz",
                                            "real/.p.ini.Qw12er"};
    for (const auto& name : stale) std::ofstream(name) << "[TSOS2]\nNICKNAME=half";
    // A writer still at work holds its temporary locked.
    const int held = open(".TS2.INI.Held01", O_WRONLY | O_CREAT, 0600);
    // A flock lock belongs to the open file and not to the process, so a second opening within
    // this same process meets it as another program's would.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Names the program never makes, and things that are no plain file.
    const std::vector<std::string> others = {
        ".TS2.INI.abc",      ".TS2.INI.abcdefg", ".TS2.INI.ab-def", "TS2.INI.bak",
        ".other.ini.Ab3dE9", ".TS2.INI.Dir123",  ".TS2.INI.Lnk123", ".TS2.INI.Held01"};
    // This also writes to the locked file, which works because flock is only advisory. The names
    // meant as a folder and as a link are plain files at first and are replaced just below.
    for (const auto& name : others) std::ofstream(name) << "x";
    std::remove(".TS2.INI.Dir123");
    ASSERT_EQ(mkdir(".TS2.INI.Dir123", 0755), 0);
    std::remove(".TS2.INI.Lnk123");
    ASSERT_EQ(symlink("TS2.INI", ".TS2.INI.Lnk123"), 0);
    // The profile lives in real/ and is linked here: its folder is cleaned too.
    ASSERT_EQ(rename(kProfileFileName, "real/p.ini"), 0);
    ASSERT_EQ(symlink("real/p.ini", kProfileFileName), 0);

    EXPECT_EQ(ReadSettingsSaying(), "");
    // Only now may the lock go: closing it before the reading would turn Held01 into one more
    // leftover to be removed.
    close(held);
    std::vector<std::string> left = OtherNames(".", {"TS2.INI", "real"});
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(OtherNames("real", {"p.ini"}), std::vector<std::string>{});
    // The name comes from the linked profile, not from a temporary, each of which holds
    // NICKNAME=half.
    EXPECT_STREQ(OwnNick, "anna");
}

TEST_F(SettingsTest, StartSaysOnceWhyTheFileCannotBeRead) {
    // Readable: nothing to say.
    WriteFileText("[TSOS2]\nPORT=5000\n");
    EXPECT_EQ(ReadSettingsSaying(), "");

    // A folder in the file's place.
    std::remove(kProfileFileName);
    ASSERT_EQ(mkdir(kProfileFileName, 0755), 0);
    std::string err = ReadSettingsSaying();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("TS2.INI: Is a directory"), std::string::npos) << err;
    EXPECT_EQ(ChatPort.load(), 8167) << "the defaults are used meanwhile";
    rmdir(kProfileFileName);

    // No permission to read it (dropping root's power to read anything where needed).
    WriteFileText("[TSOS2]\nPORT=5000\n");
    ASSERT_EQ(chmod(kProfileFileName, 0), 0);
    // mkdtemp makes the folder for its owner alone. Opening it lets the child reach the file after
    // changing its user, so that the refusal comes from the file's own bits.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Root can read a file without any permission bits, and giving up root cannot be undone, so
    // the reading is done in a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because a process that is no longer root may not change it. Exit
        // code 2 keeps a failure here apart from a wrong port, which gives 1.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        dup2(out[1], 2);
        ReadSettings();
        fflush(stderr);
        // _exit skips the clean-up that the test framework's copy in the child would do, and it
        // flushes no stdio buffers, hence the fflush before it.
        _exit(ChatPort == 8167 ? 0 : 1);
    }
    // The parent's own copy of the writing end would keep the pipe open, and the read below would
    // hang if the child said nothing.
    close(out[1]);
    char chunk[1024] = {};
    const ssize_t got = read(out[0], chunk, sizeof chunk - 1);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    err.assign(chunk, got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("TS2.INI: Permission denied"), std::string::npos) << err;
}

// Ports from 1 to 65535 are taken as converted, even from "  5000x"; anything else gives 8167 and
// one line on standard error. That line quotes the stored text rather than the converted number,
// so "abc" is named and not 0. A missing PORT is no error and stays silent.
TEST_F(SettingsTest, StartTakesThePeersPortForAStoredPortThatCannotBeUsed) {
    struct {
        const char* stored;  // nullptr: no PORT at all
        int32_t port;
        const char* said;  // the value named on standard error, or nullptr for silence
    } cases[] = {
        {"0", 8167, "\"0\""},
        {"65536", 8167, "\"65536\""},
        {"abc", 8167, "\"abc\""},
        {"-1", 8167, "\"-1\""},
        {"99999999999", 8167, "\"99999999999\""},
        {"x\ny", 8167, "\"x\\ny\""},  // shown as the file holds it, on one line
        {nullptr, 8167, nullptr},
        {"1", 1, nullptr},
        {"65535", 65535, nullptr},
        {"  5000x", 5000, nullptr},
    };
    for (const auto& c : cases) {
        std::remove(kProfileFileName);
        if (c.stored) {
            ASSERT_TRUE(WriteProfileString("PORT", c.stored));
        }
        const std::string err = ReadSettingsSaying();
        // A std::string may not be built from a null pointer, so the case without a key gets a
        // name of its own.
        const std::string label = c.stored ? c.stored : "(none)";
        EXPECT_EQ(ChatPort.load(), c.port) << label;
        if (!c.said) {
            EXPECT_EQ(err, "") << label;
            continue;
        }
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << label << ": " << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << label << ": " << err;
        // The line must also tell the user which port is used instead.
        EXPECT_NE(err.find("8167"), std::string::npos) << label << ": " << err;
    }
}

TEST_F(SettingsTest, StartSendsToTheDestinationsBcastNamesAndSaysWhatItLeavesOut) {
    struct {
        const char* stored;  // nullptr: no BCAST at all
        const char* in_use;
        std::string said;  // the whole of standard error
    } cases[] = {
        {nullptr, "255.255.255.255", ""},
        {"10.0.0.255", "10.0.0.255", ""},
        {"10.0.1.255, 10.0.2.255", "10.0.1.255, 10.0.2.255", ""},
        {"10.0.1.255 bogus,10.0.2.255", "10.0.1.255, 10.0.2.255",
         "tessarine: BCAST in TS2.INI: \"bogus\" is not an IPv4 address and is ignored; "
         "sending to 10.0.1.255, 10.0.2.255\n"},
        {"x\x01, 10.0.3, 192.168.7.20", "192.168.7.20",
         "tessarine: BCAST in TS2.INI: \"x\\x01\", \"10.0.3\" are not IPv4 addresses and are "
         "ignored; sending to 192.168.7.20\n"},
        {"bogus, 10.0.3", "255.255.255.255",
         "tessarine: BCAST in TS2.INI is not an IPv4 address, a list of them or \"auto\" "
         "(\"bogus, 10.0.3\"); sending to 255.255.255.255 instead\n"},
        {" , ", "255.255.255.255", ""},
    };
    for (const auto& c : cases) {
        const std::string label = c.stored ? c.stored : "(none)";
        std::remove(kProfileFileName);
        // What an earlier start chose is not kept.
        ASSERT_TRUE(SetBroadcastAddress("10.9.9.9"));
        if (c.stored) {
            ASSERT_TRUE(WriteProfileString("BCAST", c.stored));
        }
        EXPECT_EQ(ReadSettingsSaying(), c.said) << label;
        EXPECT_EQ(BroadcastDestinationsText(), c.in_use) << label;
    }
    // The destinations outlive the test, so the default is put back for those that follow.
    SetBroadcastAddress("255.255.255.255");
}

TEST_F(SettingsTest, APortForThisRunWinsOverTheStoredOneWithoutBeingStored) {
    // Whatever PORT holds, even one that cannot be used, the run's port is taken silently
    // and the file stays as it was.
    for (const char* stored : {"9000", "abc", static_cast<const char*>(nullptr)}) {
        std::remove(kProfileFileName);
        if (stored) {
            ASSERT_TRUE(WriteProfileString("PORT", stored));
        }
        // Empty when there is no file, so the comparison at the end of the round covers that case
        // as well.
        const std::string before = FileText();
        UsePortForThisRun(5555);
        const std::string err = ReadSettingsSaying();
        const std::string label = stored ? stored : "(none)";
        EXPECT_EQ(ChatPort.load(), 5555) << label;
        EXPECT_EQ(err, "") << label;
        EXPECT_EQ(FileText(), before) << label;
    }
    // Without one, the stored port counts again.
    std::remove(kProfileFileName);
    ASSERT_TRUE(WriteProfileString("PORT", "9000"));
    // Zero takes the run's port back. Without this, 5555 would hide the 9000 just stored, and
    // would also reach later tests that expect the file's port.
    UsePortForThisRun(0);
    EXPECT_EQ(ReadSettingsSaying(), "");
    EXPECT_EQ(ChatPort.load(), 9000);
}

// RCVBUF asks for a number of bytes from 1 to INT32_MAX; anything else leaves the transport
// its own size (0).
TEST_F(SettingsTest, TheReceiveQueueReadsAsAPositiveNumberOfBytesOrNone) {
    // Stricter than PORT: the whole text must be a number in range. "12x" gives 0 where a port
    // would be read as 12, and 2147483648, one above INT32_MAX, gives 0 instead of stopping at the
    // limit.
    const struct {
        const char* stored;
        int bytes;
    } cases[] = {{"4194304", 4194304},
                 {"2147483647", INT32_MAX},
                 {"1", 1},
                 {"2147483648", 0},
                 {"0", 0},
                 {"-5", 0},
                 {"12x", 0},
                 {"junk", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteProfileString("RCVBUF", c.stored));
        EXPECT_EQ(ReadSetting(setting::ReceiveQueue), c.bytes) << c.stored;
    }
    ASSERT_TRUE(WriteProfileString("RCVBUF", ""));
    EXPECT_EQ(ReadSetting(setting::ReceiveQueue), 0);
    EXPECT_EQ(DefaultSetting(setting::ReceiveQueue), 0);
}

// The keys users look up in the README's table of settings and in the manual's SETTINGS
// section are those the program reads, each once, and each has one owner.
TEST(SettingsTableTest, EveryKeyIsDocumentedOnceAndEveryDocumentedKeyIsOne) {
    std::set<std::string> keys;
    for (const SettingKey* key : AllSettings()) {
        EXPECT_TRUE(std::regex_match(key->name, std::regex("[A-Z]+"))) << key->name;
        // insert reports false in second when the name is already in the set, which shows a key
        // listed twice.
        EXPECT_TRUE(keys.insert(key->name).second) << key->name << " twice";
    }
    // Collects what the pattern's first group matched at each place in the line, without the
    // characters around it such as the README's backquotes.
    const auto words = [](const std::string& line, const std::regex& pattern) {
        std::set<std::string> found;
        for (std::sregex_iterator i(line.begin(), line.end(), pattern), end; i != end; ++i)
            found.insert((*i)[1]);
        return found;
    };
    // README: the first column of the table whose header is "| Key | Meaning |".
    std::ifstream readme(TESSARINE_SOURCE_DIR "/README.md");
    std::set<std::string> in_readme;
    bool table = false;
    for (std::string line; std::getline(readme, line);) {
        // The header row switches the table on and the first line not starting with a bar ends the
        // search; the "|---" row is passed over. Of each row only the part before the second bar
        // is searched, so a key merely mentioned under Meaning does not count.
        if (line.rfind("| Key | Meaning |", 0) == 0)
            table = true;
        else if (table && line.rfind("|", 0) != 0)
            break;
        else if (table && line.rfind("|---", 0) != 0)
            in_readme.merge(words(line.substr(0, line.find('|', 1)), std::regex("`([A-Z]+)`")));
    }
    EXPECT_EQ(in_readme, keys) << "the README's table of settings";
    // The manual: the tags of the SETTINGS section's paragraphs.
    std::ifstream manual(TESSARINE_SOURCE_DIR "/docs/man/tessarine.1");
    std::set<std::string> in_manual;
    bool section = false, tag = false;
    for (std::string line; std::getline(manual, line);) {
        // Each heading sets this anew, so the section ends at the next .SH line.
        if (line.rfind(".SH", 0) == 0) section = line == ".SH SETTINGS";
        // The words after the font macro (".B", ".BR").
        if (section && tag)
            in_manual.merge(
                words(line.substr(line.find(' ') + 1), std::regex("\\b([A-Z]{2,})\\b")));
        // Set after the line has been looked at, so on the next pass it says whether the line
        // before was .TP, which makes the current one a tag. For ".BR PORT" the macro is cut off
        // first, since BR itself would pass as a word of two capitals.
        tag = section && line == ".TP";
    }
    EXPECT_EQ(in_manual, keys) << "the manual's SETTINGS section";
}

}  // namespace

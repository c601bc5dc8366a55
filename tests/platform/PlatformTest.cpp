/*
 * Tests the platform layer: a section-and-key ProfileStore with its round trips, hand-written
 * files, refusal of non-regular files and write failures, along with error-message formatting,
 * temporary files, UTF-8 trimming and Windows-1252 repair, locale-free number reading, serial-port
 * discovery under a fake root, user folders, the scripted UI host and the descriptor limit. Most
 * tests build their files in a TempDir. The root-only full-disk test runs in a forked child with
 * its own mount namespace and reports back through its exit status.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/DescriptorLimit.h"
#include "platform/Folders.h"
#include "platform/Numbers.h"
#include "platform/ProfileStore.h"
#include "platform/ScriptedUiHost.h"
#include "platform/SerialPorts.h"
#include "platform/SystemError.h"
#include "platform/TempFile.h"
#include "platform/Utf8.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(ProfileStore, AFifoOrDeviceAtThePathIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.File("Helmscope.ini"), zero = dir.File("zero.ini");
    // A FIFO and a symlink to /dev/zero: neither is a regular file, so the store must report that
    // instead of opening and reading them.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    for (const std::string& path : {fifo, zero}) {
        platform::ProfileStore p(path);  // would block on the FIFO or read /dev/zero for ever
        EXPECT_NE(p.LastError().find("not a regular file"), std::string::npos)
            << path << ": " << p.LastError();
    }
}

TEST(ProfileStore, ValuesSurviveAReopen) {
    TempDir dir;
    const std::string path = dir.File("cfg/profile.ini");  // folder made on first write
    {
        platform::ProfileStore p(path);
        // Before any write the file does not exist, so reads give the fallbacks.
        EXPECT_EQ(p.GetString("Settings", "Port", "none"), "none");
        EXPECT_EQ(p.GetInt("Settings", "Baud", 9600), 9600);
        ASSERT_TRUE(p.WriteString("Settings", "Port", "ttyUSB0"));
        ASSERT_TRUE(p.WriteInt("Settings", "Baud", 115200));
        ASSERT_TRUE(p.WriteInt("Settings", "Offset", -42));
        // Newline, equals sign, backslash and carriage return in a value must survive the
        // line-based file format.
        ASSERT_TRUE(p.WriteString("Text", "Multi", "line one\nline=two\\three\r"));
        // Bytes at both ends of the range and on either side of the 0x7f/0x80 boundary.
        ASSERT_TRUE(p.WriteBinary("Window", "Placement", {0x00, 0x7f, 0x80, 0xff}));
        ASSERT_TRUE(p.WriteString("Settings", "Port", "ttyS1"));  // replaces, not appends
    }
    platform::ProfileStore p(path);
    EXPECT_EQ(p.GetString("Settings", "Port"), "ttyS1");
    EXPECT_EQ(p.GetInt("Settings", "Baud", 0), 115200);
    EXPECT_EQ(p.GetInt("Settings", "Offset", 0), -42);
    EXPECT_EQ(p.GetString("Text", "Multi"), "line one\nline=two\\three\r");
    EXPECT_EQ(p.GetBinary("Window", "Placement"), (std::vector<std::uint8_t>{0x00, 0x7f, 0x80, 0xff}));
    // A key that is not there gives a result that tests false.
    EXPECT_FALSE(p.GetBinary("Window", "Missing"));
    EXPECT_EQ(p.GetInt("Text", "Multi", 7), 7) << "text that is not a number gives the fallback";
    // Remove must persist: a fresh store on the same path no longer sees Port but still sees Baud.
    ASSERT_TRUE(p.Remove("Settings", "Port"));
    platform::ProfileStore again(path);
    EXPECT_EQ(again.GetString("Settings", "Port", "gone"), "gone");
    EXPECT_EQ(again.GetInt("Settings", "Baud", 0), 115200);
}

TEST(ProfileStore, ReadsHandWrittenFilesWithCrLfAndComments) {
    TempDir dir;
    // CRLF line ends and a ';' comment line; bin mixes letter cases in its hex, and bad holds a
    // digit that is not hex.
    WriteFileBytes(dir.File("p.ini"),
                   "; comment\r\n[A]\r\nkey = value with spaces\r\nbin=0a0B\r\nbad=0g\r\n");
    platform::ProfileStore p(dir.File("p.ini"));
    // The key matches without its trailing space, while the value keeps the space after '='.
    EXPECT_EQ(p.GetString("A", "key"), " value with spaces");
    EXPECT_EQ(p.GetBinary("A", "bin"), (std::vector<std::uint8_t>{0x0a, 0x0b}));
    EXPECT_FALSE(p.GetBinary("A", "bad"));
}

TEST(ProfileStore, UnwritableFolderReportsTheSystemError) {
    // Root ignores the 0500 mode, so the write would succeed and the test would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
    TempDir dir;
    fs::create_directory(dir.path() / "ro");
    chmod((dir.path() / "ro").c_str(), 0500);
    platform::ProfileStore p(dir.File("ro/p.ini"));
    EXPECT_FALSE(p.WriteInt("A", "b", 1));
    // The text follows the same "Error occurred while ..." form as the SystemError test below.
    EXPECT_NE(p.LastError().find("Error occurred while writing the profile"), std::string::npos);
}

TEST(SystemError, FormatsStepAndSystemText) {
    EXPECT_EQ(platform::FormatStepError("opening COM port ttyX", "No such file or directory"),
              "Error occurred while opening COM port ttyX. Error details: No such file or directory");
    // The C library's text for ENOENT is appended after the step.
    EXPECT_EQ(platform::FormatSystemError("reading", ENOENT),
              "Error occurred while reading. Error details: No such file or directory");
}

TEST(TempFile, CreatesDistinctFilesWithThePrefix) {
    TempDir dir;
    const auto a = platform::CreateTempFile(dir.str(), "tdg");
    const auto b = platform::CreateTempFile(dir.str(), "tdg");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(fs::exists(*a));
    // rfind from position 0 can only match at the start, so this checks that the name begins with
    // the prefix.
    EXPECT_EQ(fs::path(*a).filename().string().rfind("tdg", 0), 0u);
    // A folder that does not exist gives no file.
    EXPECT_FALSE(platform::CreateTempFile(dir.File("missing"), "x"));
}

TEST(Utf8, CutsNeverSplitACharacter) {
    const std::string s =
        "Dr\xC3\xBC"
        "ck\xE2\x82\xAC";  // "Drück€": 6 characters, 9 bytes
    EXPECT_EQ(platform::Utf8Length(s), 6u);
    // Three characters keep the two-byte ü whole.
    EXPECT_EQ(platform::Utf8Prefix(s, 3), "Dr\xC3\xBC");
    EXPECT_EQ(platform::Utf8Prefix(s, 99), s);
    // Invalid text is capped too: each stray byte counts as a character.
    EXPECT_EQ(platform::Utf8Prefix(std::string(100, '\x80'), 3).size(), 3u);
    // Two characters here are the two-byte ü and one stray 0x80 byte.
    EXPECT_EQ(platform::Utf8Prefix("\xC3\xBC\x80\x80x", 2), "\xC3\xBC\x80");
    // A 3-byte limit would cut ü in half, so only the 2 bytes of "Dr" fit; at 8 bytes the
    // three-byte € at bytes 6 to 8 does not fit, leaving 6 bytes.
    EXPECT_EQ(platform::Utf8PrefixBytes(s, 3), "Dr");
    EXPECT_EQ(platform::Utf8PrefixBytes(s, 8),
              "Dr\xC3\xBC"
              "ck");
    // The bound of 4 counts characters: "Drüc" is 4 characters but 5 bytes.
    platform::BoundedString<4> b(
        "Dr\xC3\xBC"
        "ck");
    EXPECT_EQ(b.str(),
              "Dr\xC3\xBC"
              "c");
}

TEST(Utf8, WindowsCodePageBytesReadAsWindows1252) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"\xB0"
         "F",
         "\xC2\xB0"
         "F"},  // degrees Fahrenheit from a Windows file
        {"Temp \xC2\xB0"
         "C",
         "Temp \xC2\xB0"
         "C"},  // already UTF-8: unchanged
        {"\x80 \x93x\x94 \x81", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC2\x81"},  // 0x80..0x9F
        {"caf\xE9", "caf\xC3\xA9"},                // a lone lead byte at the end
        {"\xC3\xA9\xE9", "\xC3\xA9\xC3\xA9"},      // both kinds in one text
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},          // an overlong form is not UTF-8
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four-byte sequences are kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Utf8FromWindowsText(c.in), c.out) << c.in;
        EXPECT_TRUE(platform::IsValidUtf8(platform::Utf8FromWindowsText(c.in))) << c.in;
        // NeedsUtf8Repair must be true exactly for the inputs the conversion changes, and every
        // output must be valid UTF-8.
        EXPECT_EQ(platform::NeedsUtf8Repair(c.in), c.in != c.out) << c.in;
    }
}

TEST(Numbers, LenientLikeTheCLibraryButLocaleFree) {
    struct Case {
        const char* text;
        double real;
        int integer;
    } cases[] = {
        {"12.5", 12.5, 12},
        {"  -3.25abc", -3.25, -3},
        {"+7", 7, 7},
        {"abc", 0, 0},
        {"", 0, 0},
        {"1e3", 1000, 1},
        {"--1", 0, 0},
        {"99999999999", 99999999999.0, 2147483647},
        {"0.000001", 1e-6, 0},
        {"-0", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(platform::LeadingDouble(c.text), c.real) << c.text;
        // LeadingInt stops at the first non-digit and saturates: "1e3" gives 1, "--1" gives 0, and
        // 99999999999 gives 2147483647, the largest int.
        EXPECT_EQ(platform::LeadingInt(c.text), c.integer) << c.text;
    }
    // Beyond double's range, as the C library reads it: infinity, not 0.
    std::size_t used = 0;
    // used counts the characters read: 5 for "1e400", leaving " x".
    EXPECT_EQ(platform::LeadingDouble("1e400 x", &used), std::numeric_limits<double>::infinity());
    EXPECT_EQ(used, 5u);
    EXPECT_EQ(platform::LeadingDouble("-1e400"), -std::numeric_limits<double>::infinity());
    // Underflow gives 0 while still using all 6 characters.
    EXPECT_EQ(platform::LeadingDouble("1e-400", &used), 0.0);
    EXPECT_EQ(used, 6u);
}

// What a person wrote: a decimal point, or a decimal comma when there is no point; the number read
// and the characters used as LeadingDouble counts them.
TEST(Numbers, LeadingDecimalTakesACommaOnlyWithoutAPoint) {
    const struct {
        const char* text;
        double value;
        std::size_t used;
    } cases[] = {
        {"450,500000", 450.5, 10},
        {"450.5", 450.5, 5},
        {" -2,25 psi", -2.25, 6},
        {"1,234.5", 1.0, 1},
        {"1.234,5", 1.234, 5},
        {",5", 0.5, 2},
        {"abc", 0, 0},
        {"7", 7, 1},
    };
    for (const auto& c : cases) {
        // 99 is preset so that a case which never writes used fails.
        std::size_t used = 99;
        // "1,234.5" has a point, so its comma is no decimal mark and reading stops after "1" with
        // 1 character used; "1.234,5" stops at the comma with 5 used.
        EXPECT_DOUBLE_EQ(platform::LeadingDecimal(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

TEST(SerialPorts, ListsTtysWithADeviceAndTheirByIdNames) {
    TempDir root;
    fs::create_directories(root.path() / "sys/class/tty/ttyUSB0/device");
    fs::create_directories(root.path() / "sys/class/tty/ttyS0/device");
    fs::create_directories(root.path() / "sys/class/tty/tty1");  // virtual console: no device
    fs::create_directories(root.path() / "dev/serial/by-id");
    // The link's name becomes the display name, with the tty name in brackets after it.
    fs::create_symlink("../../ttyUSB0", root.path() / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    const auto ports = platform::EnumerateSerialPorts(root.str());
    // tty1 has no device folder and is left out; the other two come in name order.
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "/dev/ttyS0");
    EXPECT_EQ(ports[0].displayName, "ttyS0");
    EXPECT_EQ(ports[1].name, "/dev/ttyUSB0");
    EXPECT_EQ(ports[1].displayName, "usb-FTDI_FT232R-if00-port0 (ttyUSB0)");
    EXPECT_EQ(platform::FallbackSerialPorts().size(), 10u);
    // A bare name gets /dev/ in front, while an absolute path is kept as it is.
    EXPECT_EQ(platform::SerialDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(platform::SerialDevicePath("/dev/pts/3"), "/dev/pts/3");
}

TEST(Folders, XdgVariablesAndTheOverride) {
    // setenv and unsetenv change the environment of the whole test process; both variables are
    // cleared again before the test ends.
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    setenv("HELMSCOPE_HOME", "/tmp/hs-home", 1);
    EXPECT_EQ(platform::UserDataHome(), "/tmp/xdg-data");
    EXPECT_EQ(platform::HelmscopeHomeOverride(), "/tmp/hs-home");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HELMSCOPE_HOME");
    // Without XDG_DATA_HOME the XDG default under the home folder is used.
    EXPECT_EQ(platform::UserDataHome(), platform::HomeFolder() + "/.local/share");
    EXPECT_EQ(platform::HelmscopeHomeOverride(), "");
    EXPECT_FALSE(platform::ExecutableFolder().empty());
}

TEST(ScriptedUiHost, AnswersFromTheScriptThenTheDefault) {
    using platform::MsgAnswer;
    using platform::MsgButtons;
    using platform::MsgIcon;
    platform::ScriptedUiHost host(MsgAnswer::No);
    host.QueueAnswer(MsgAnswer::Yes);
    // The one queued answer serves the first Ask; the second falls back to the No given to the
    // constructor.
    EXPECT_EQ(host.Ask("continue?", MsgButtons::YesNo, MsgIcon::Question), MsgAnswer::Yes);
    EXPECT_EQ(host.Ask("again?", MsgButtons::YesNo, MsgIcon::Question), MsgAnswer::No);
    host.Post(32775);
    host.SetStatusText("Ready");
    // Texts filters the log by kind, so the Post and status-text entries are left out.
    EXPECT_EQ(host.Texts(platform::ScriptedUiHost::Entry::Kind::Ask),
              (std::vector<std::string>{"continue?", "again?"}));
    EXPECT_EQ(host.Posted(), std::vector<int>{32775});
}

TEST(Numbers, PlainDecimalsGiveExactlyWhatFromCharsGives) {
    // The reader must agree with from_chars bit for bit and in the characters used.
    std::vector<std::string> texts = {"1.",
                                      ".5",
                                      "0.1",
                                      "1000.370000",
                                      "9007199254740992",
                                      "9007199254740993",
                                      "123456789012345678",
                                      "1234567890123456789",
                                      "0.0000000000000000000001",
                                      "3.14159265358979323846",
                                      "17.5e2",
                                      "2.5E-3",
                                      "00012.3400",
                                      "."};
    // A fixed seed and a shift-and-xor step give the same pseudo-random texts on every run, so a
    // failure can be reproduced.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // 0 to 8 decimals of values up to about 2.7 million, from 10^8 / 37.
        const int decimals = static_cast<int>(x % 9);
        const double v = static_cast<double>(x % 100000000) / 37.0;
        texts.push_back(platform::FormatFixed(v, decimals));
    }
    // Shortest and 17-digit exponent forms of doubles spread over the whole range.
    for (int i = 0; i < 5000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        double v = 0;
        // Random 64-bit patterns read as doubles reach every exponent, subnormals included;
        // infinities and NaNs are skipped.
        std::memcpy(&v, &x, sizeof v);
        if (!std::isfinite(v)) continue;
        char buf[64];
        const auto r =
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, static_cast<int>(x % 17));
        texts.emplace_back(buf, r.ptr);
    }
    for (const std::string& t : texts) {
        double expected = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
        // For text with no number, such as ".", from_chars reports invalid_argument; LeadingDouble
        // must then give 0 with nothing used.
        const std::size_t expectedUsed = r.ec == std::errc::invalid_argument ? 0 : r.ptr - t.data();
        if (r.ec == std::errc::invalid_argument) expected = 0;
        std::size_t used = 99;
        const double got = platform::LeadingDouble(t, &used);
        // memcmp compares bit patterns, so a sign of zero or a last-bit rounding difference fails
        // where == might pass.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << t;
        EXPECT_EQ(used, expectedUsed) << t;
    }
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 128) GTEST_SKIP() << "the hard limit is tiny";
    rlimit low = saved;
    // Lower the soft limit to 64 so there is something to raise.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const long long now = platform::RaiseDescriptorLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, saved.rlim_max);
    // An unlimited hard limit is reported as the largest long long.
    EXPECT_EQ(now, saved.rlim_max == RLIM_INFINITY ? std::numeric_limits<long long>::max()
                                                   : static_cast<long long>(saved.rlim_max));
    // Restore the limits so later tests in this process see the old soft limit.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// On a full disk (a tmpfs in a mount namespace of a child process; root only) a profile that
// cannot be saved keeps its old contents and leaves no temporary file.
TEST(ProfileStore, AFullDiskLeavesTheOldProfileAndNoTemporaryFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const std::string folder = dir.File("config");
    fs::create_directories(folder);
    // Forked so the mount namespace and the tmpfs stay with the child; test assertions do not run
    // there, so the result comes back as an exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit 77 when the namespace or a mount fails, which the parent turns into a skip; making
        // / recursively private keeps the tmpfs mount from showing outside the namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("helmscope-test", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        const std::string path = folder + "/Helmscope.ini";
        const std::string old = "[Recent File List]\nFile1=/data/job.tdg\n\n";
        WriteFileBytes(path, old);
        {
            // Every block taken.
            const int fill = ::open((folder + "/fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string block(4096, 'x');
            // Write 4096-byte blocks until a write fails, leaving the 64 KiB tmpfs with no free
            // space.
            while (::write(fill, block.data(), block.size()) > 0) {
            }
            ::close(fill);
        }
        platform::ProfileStore profile(path);
        // A 16 KiB value cannot fit, so the save must fail; _exit skips the atexit handlers and
        // stdio flushing inherited from the test process.
        if (profile.WriteString("Settings", "Port", std::string(16384, 'p'))) ::_exit(1);
        if (profile.LastError().find("No space left on device") == std::string::npos) ::_exit(2);
        if (ReadFileBytes(path) != old) ::_exit(3);
        // Only the profile and the fill file may remain.
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name != "Helmscope.ini" && name != "fill") ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal did not exit normally and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    // 1: the save was reported as done; 2: without the reason; 3: the old profile changed;
    // 4: a temporary file was left.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

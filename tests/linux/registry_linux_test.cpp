// LinuxRegistry on real files in a temporary XDG tree.
#include "platform/linux/registry_linux.h"
#include "tests/linux/test_support.h"
#include "tests/skip_unless_ci.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#ifndef VMKT_REGISTRY_WRITER
#error "VMKT_REGISTRY_WRITER must name the writer program"
#endif
#ifndef VMKT_TEST_SOURCE_DIR
#error "VMKT_TEST_SOURCE_DIR must name this directory"
#endif

namespace vmkt {
namespace {

using namespace std::chrono_literals;

const std::string kAppKey = "Software\\VMKT";
// Tests expect the value named VMKT under this key to be kept as an autostart desktop file for its
// root, not in the settings file; other names under the same key go to the settings file like any
// other value.
const std::string kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The five value names the round-trip tests cycle through, used as they stand.
const std::vector<std::string> kNames = {"气球提示", "长鸣", "闹铃时长", "默认功能", "默认事件"};

// True when anything, file or directory, is at the path. Tests use it to show that a read created
// nothing and that a delete removed a file.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Each test gets its own TempDir. The config and xdg subdirectories are not created up front, so
// the first write must create them and a read must not.
class RegistryTest : public ::testing::Test {
protected:
    // The user's config home and the machine's config directory stand in for the two registry
    // roots.
    std::string userDir() const { return dir_ / "config"; }
    std::string machineDir() const { return dir_ / "xdg"; }
    // A new instance over the same directories, so a read after a write has to come from the files
    // on disk and cannot come from anything reg_ holds.
    LinuxRegistry fresh() const { return LinuxRegistry(userDir(), machineDir()); }

    // Whether QSettings parses the file without complaint.
    static bool parses(const std::string& path) {
        // IniFormat is the format the registry's files are checked against; any status other than
        // NoError counts as unparsable.
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        return settings.status() == QSettings::NoError;
    }

    // The steps of a child process: each one names what should hold, and the
    // first that does not is the child's report.
    class Steps {
    public:
        // Only the first failing step is kept. If the second and fourth steps both fail, failure
        // holds the second step's text, so the report names the earliest break.
        void operator()(bool held, const std::string& what) {
            if (!held && failure.empty())
                failure = what;
        }
        // Stays empty when every step held.
        std::string failure;
    };

    // Runs the steps in a child process in whose own mount namespace the
    // directory (which must exist) is a read-only bind mount. Gives the first
    // step that failed, "" when all held, and nothing when such a mount is
    // not allowed here.
    std::optional<std::string> inReadOnlyDirectory(const std::string& dir,
                                                   const std::function<void(Steps&)>& steps) {
        // The child's result comes back through this file because the forked child shares no
        // memory with the parent. It lies directly in dir_, outside the read-only directory, so
        // the child can still write it.
        const std::string report = dir_ / "child-report.txt";
        // Forking keeps the namespace change in the child. The parent, and the tests that run
        // after this one, keep a writable tree.
        const pid_t child = fork();
        if (child < 0)
            return "fork failed";
        if (child == 0) {
            // A new mount namespace comes first. Making / recursively private stops the bind and
            // the remount from spreading back to the parent. The bind mounts the directory onto
            // itself, and the remount makes it read-only. A failure at any step, for example
            // without the needed privilege, exits with 77.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                    0)
                _exit(77);
            // The steps run here, in the child, with the directory read-only.
            Steps result;
            steps(result);
            // An empty failure is written as an empty file, which the caller reads back as "all
            // held".
            test::writeFile(report, result.failure);
            // _exit skips atexit handlers and stdio flushing in the forked copy of the test
            // process.
            _exit(0);
        }
        int status = 0;
        // A waitpid mismatch or a death by signal returns a non-empty text, so the caller's check
        // for "" fails rather than skips.
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return "the child did not finish";
        // 77 is the code the child uses when the mount could not be set up; it maps to nullopt,
        // which tells the caller to skip.
        if (WEXITSTATUS(status) == 77)
            return std::nullopt;
        return test::readFile(report);
    }

    // dir_ must be declared before reg_: members are initialised in declaration order, and reg_'s
    // initialiser calls userDir() and machineDir(), which read dir_.
    test::TempDir dir_;
    LinuxRegistry reg_{userDir(), machineDir()};
};

TEST_F(RegistryTest, EveryValueNameKeepsEveryText) {
    // These texts cover separators, quotes, backslashes, leading and trailing spaces, the empty
    // text, control characters, and texts that look like settings-file syntax: @Variant,
    // @ByteArray, a section header, a comment and percent escapes. Each must read back unchanged.
    const std::vector<std::string> texts = {
        "1",
        "0",
        "300",
        "闹钟响了，该起床了！",
        "key=value",
        "a;b ; c",
        "say \"hi\"",
        "C:\\Program Files\\VMKT\\",
        "two  inner  spaces",
        "  leading",
        "trailing  ",
        " ",
        "",
        "a, b",
        "@Variant(not really)",
        "@ByteArray(no)",
        "[General]",
        "#not a comment",
        "tab\tand\nnewline",
        "%U4E2D%25",
        "true",
    };
    std::map<std::string, std::string> expected;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        for (std::size_t n = 0; n < kNames.size(); ++n) {
            // Each name gets each text, the others keep theirs meanwhile.
            const std::string& text = texts[(t + n) % texts.size()];
            // The same text goes to both roots, so a mix-up between the two files would show.
            for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
                ASSERT_TRUE(reg_.writeText(root, kAppKey, kNames[n], text));
            }
            // expected holds the latest text of each name written so far. Checking every name
            // after each write catches a write that disturbs a neighbouring value.
            expected[kNames[n]] = text;
            LinuxRegistry reader = fresh();
            for (const auto& [name, value] : expected) {
                for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
                    EXPECT_EQ(reader.readText(root, kAppKey, name), value)
                        << name << " after writing \"" << text << "\" to " << kNames[n];
                }
            }
        }
    }
    // kAppKey's values land in VMKT/VMKT.ini below each root's directory.
    EXPECT_TRUE(exists(userDir() + "/VMKT/VMKT.ini"));
    EXPECT_TRUE(exists(machineDir() + "/VMKT/VMKT.ini"));
}

TEST_F(RegistryTest, AbsentIsDistinctFromEmpty) {
    // An absent value is nullopt, and a failed read leaves no directory behind.
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, kAppKey, "长鸣"), std::nullopt);
    EXPECT_FALSE(exists(userDir())) << "reading creates nothing";
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "长鸣", ""));
    // A stored empty text reads as "", not as absent.
    EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kAppKey, "长鸣"),
              std::optional<std::string>(""));
    // Absent in three ways: another name, another key, and the other root with the same key and
    // name.
    EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kAppKey, "气球提示"), std::nullopt);
    EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, "Software\\Other", "长鸣"), std::nullopt);
    EXPECT_EQ(fresh().readText(RegRoot::LocalMachine, kAppKey, "长鸣"), std::nullopt);
    // The first delete removes the value and returns true; the second has nothing to remove and
    // returns false.
    EXPECT_TRUE(reg_.deleteValue(RegRoot::CurrentUser, kAppKey, "长鸣"));
    EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kAppKey, "长鸣"), std::nullopt);
    EXPECT_FALSE(reg_.deleteValue(RegRoot::CurrentUser, kAppKey, "长鸣"))
        << "nothing left to remove";
}

// Each write is expected to merge into the file as it is now, not to rewrite it from an older
// view. Otherwise the other instance's value or the hand edit would be lost.
TEST_F(RegistryTest, WritesFromTwoInstancesAndAnEditorAllSurvive) {
    LinuxRegistry other = fresh();
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "长鸣", "1"));
    ASSERT_TRUE(other.writeText(RegRoot::CurrentUser, kAppKey, "闹铃时长", "45"));
    // Someone edits the file by hand in between.
    const std::string ini = userDir() + "/VMKT/VMKT.ini";
    // The appended [Hand] group reads back as key "Hand", which shows that groups of the file are
    // keys.
    test::writeFile(ini, test::readFile(ini) + "[Hand]\nedited=yes\n");
    // This write comes after both the other instance's write and the hand edit.
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认功能", "2"));
    LinuxRegistry reader = fresh();
    EXPECT_EQ(reader.readText(RegRoot::CurrentUser, kAppKey, "长鸣"), "1");
    EXPECT_EQ(reader.readText(RegRoot::CurrentUser, kAppKey, "闹铃时长"), "45");
    EXPECT_EQ(reader.readText(RegRoot::CurrentUser, kAppKey, "默认功能"), "2");
    EXPECT_EQ(reader.readText(RegRoot::CurrentUser, "Hand", "edited"), "yes");
}

// Writing the text the file already holds leaves the file as it is (each
// write waits for the disk); a different text, or the same text where the
// file held none, is written.
TEST_F(RegistryTest, WritingTheTextAlreadyStoredLeavesTheFileAlone) {
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认功能", "0"));
    const std::string ini = userDir() + "/VMKT/VMKT.ini";
    struct stat before {};
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    EXPECT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认功能", "0"));
    struct stat after {};
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    // A write replaces the file, which gives it a new inode. An unchanged inode therefore means
    // the second, identical write touched nothing.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written again";
    // A different text must still be written.
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认功能", "1"));
    EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kAppKey, "默认功能"), "1");
    // 默认事件 held no value, so storing "0" is a real change even though 默认功能 already holds "0".
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认事件", "0"));
    EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kAppKey, "默认事件"), "0");
}

TEST_F(RegistryTest, ValuesThatAreNoTextReadAsAbsent) {
    const std::string ini = userDir() + "/VMKT/VMKT.ini";
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认事件", "x"));
    test::writeFile(ini, "[Software]\n"
                         "VMKT\\list=a, b\n"
                         "VMKT\\bytes=@ByteArray(abc)\n"
                         "VMKT\\rect=@Rect(1 2 3 4)\n"
                         "VMKT\\invalid=@Invalid()\n"
                         "VMKT\\quoted=\"a, b\"\n"
                         "VMKT\\number=5\n");
    // The four values written in variant syntax are not text and read as absent rather than as
    // their raw spelling.
    for (const char* name : {"list", "bytes", "rect", "invalid"}) {
        EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, kAppKey, name), std::nullopt) << name;
    }
    // A quoted value with a comma is a single text, and a bare number reads as its digits.
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, kAppKey, "quoted"), "a, b");
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, kAppKey, "number"), "5");
}

TEST_F(RegistryTest, ACorruptFileReadsAsAbsentAndALaterWriteWorks) {
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random(20240601);
    std::string noise(4096, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    // The four cases are: pure noise, a well-formed first entry followed by noise, zero bytes, and
    // invalid UTF-8 in both a value and a section header.
    const std::vector<std::pair<const char*, std::string>> corruptions = {
        {"random bytes", noise},
        {"random bytes after a good start", "[Software]\nVMKT\\%U957F%U9E23=1\n" + noise},
        {"zeros", std::string(512, '\0')},
        {"bad UTF-8", "[Software]\nVMKT\\%U957F%U9E23=\xff\xfe\xc3\n[\xc3"},
    };
    const std::string ini = userDir() + "/VMKT/VMKT.ini";
    for (const auto& [what, contents] : corruptions) {
        // The write at the start of each round recreates a good file and its directory before the
        // file is corrupted again.
        ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "闹铃时长", "30"));
        test::writeFile(ini, contents);
        for (const auto& name : kNames) {
            // Even the case with a good start reads as absent for every name: the whole file
            // counts as corrupt, not just its bad part.
            EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kAppKey, name), std::nullopt)
                << what << ": " << name;
        }
        // A write over the corrupt file must still succeed and leave a file that parses and holds
        // the new value.
        EXPECT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认功能", "3")) << what;
        EXPECT_TRUE(parses(ini)) << what;
        EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kAppKey, "默认功能"), "3") << what;
    }
}

// Tests run as root, whom permission bits do not stop. Nobody can create a
// directory below a regular file (ENOTDIR), and nobody can replace a directory
// with a file: those two make the unwritable locations here.
TEST_F(RegistryTest, UnwritableLocationsStoreNothing) {
    test::writeFile(dir_ / "plain-file", "not a directory");
    // Both roots' directories lie below a regular file, so creating them fails and nothing can be
    // stored.
    LinuxRegistry blocked(dir_ / "plain-file/config", dir_ / "plain-file/xdg");
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        // Every operation fails or reads as absent for both roots.
        EXPECT_FALSE(blocked.writeText(root, kAppKey, "长鸣", "1"));
        EXPECT_EQ(blocked.readText(root, kAppKey, "长鸣"), std::nullopt);
        EXPECT_FALSE(blocked.deleteValue(root, kAppKey, "长鸣"));
        EXPECT_FALSE(blocked.deleteKey(root, kAppKey));
    }
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
        // The autostart entry under the Run key cannot be created there either.
        EXPECT_FALSE(blocked.writeText(root, kRunKey, "VMKT", "/usr/bin/vmkt"));
        EXPECT_EQ(blocked.readText(root, kRunKey, "VMKT"), std::nullopt);
        EXPECT_FALSE(blocked.deleteValue(root, kRunKey, "VMKT"));
    }

    // The file's place is taken by a directory: unreadable, and not replaced.
    ASSERT_EQ(mkdir(userDir().c_str(), 0755), 0);
    // A directory sits where the settings file should be, so the user root's write fails and its
    // read is absent.
    ASSERT_EQ(mkdir((userDir() + "/VMKT").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((userDir() + "/VMKT/VMKT.ini").c_str(), 0755), 0);
    EXPECT_FALSE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "长鸣", "1"));
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, kAppKey, "长鸣"), std::nullopt);
    // In the same way, a directory at the machine's autostart file path stops that entry from
    // being written or deleted.
    ASSERT_EQ(mkdir(machineDir().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((machineDir() + "/autostart").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((machineDir() + "/autostart/vmkt.desktop").c_str(), 0755), 0);
    EXPECT_FALSE(reg_.writeText(RegRoot::LocalMachine, kRunKey, "VMKT", "/usr/bin/vmkt"));
    EXPECT_FALSE(reg_.deleteValue(RegRoot::LocalMachine, kRunKey, "VMKT"));
}

// A read-only file system stops root as well. The test's child makes the
// settings folder one with a read-only bind mount in a mount namespace of its
// own; where that is not allowed the test is skipped.
TEST_F(RegistryTest, AFailedWriteLosesNothingThatWasStored) {
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "闹铃时长", "4"));
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认事件", "1"));
    const std::string ini = userDir() + "/VMKT/VMKT.ini";
    // These bytes are compared with the file after the child finishes.
    const std::string before = test::readFile(ini);

    // The lambda runs only in the child, after the user directory has been made read-only.
    const auto failure = inReadOnlyDirectory(userDir(), [this](Steps& step) {
        // A new instance inside the child reads the files as they are under the read-only mount.
        LinuxRegistry registry(userDir(), machineDir());
        // Checks that both values stored before the fork still read back.
        const auto stored = [&registry] {
            return registry.readText(RegRoot::CurrentUser, kAppKey, "闹铃时长") == "4" &&
                   registry.readText(RegRoot::CurrentUser, kAppKey, "默认事件") == "1";
        };
        step(stored(), "the stored values read");
        step(!registry.writeText(RegRoot::CurrentUser, kAppKey, "默认功能", "0"), "a write fails");
        step(stored(), "the values are kept after the write");
        step(!registry.deleteValue(RegRoot::CurrentUser, kAppKey, "闹铃时长"), "a delete fails");
        step(stored(), "the values are kept after the delete");
        // deleteKey must fail as well, since it cannot change the read-only file.
        step(!registry.deleteKey(RegRoot::CurrentUser, kAppKey), "a key's delete fails");
        // A further, separate instance confirms that 默认事件 is present after the failed key delete;
        // the optional counts as true only when a value is there.
        step(stored() && LinuxRegistry(userDir(), machineDir())
                             .readText(RegRoot::CurrentUser, kAppKey, "默认事件"),
             "the values are kept after the key's delete");
    });
    // nullopt means the child could not set up the read-only mount.
    if (!failure)
        VMKT_SKIP_UNLESS_CI("no read-only bind mount here");
    // An empty report means every step held.
    EXPECT_EQ(*failure, "");
    // The parent checks that the file is byte for byte what it was before the child ran.
    EXPECT_EQ(test::readFile(ini), before);
    EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kAppKey, "默认事件"), "1");
}

TEST_F(RegistryTest, KeysAreGroupsAndOnlyKeysWithoutSubkeysGo) {
    // A subkey of kAppKey, later used to show that deleteKey refuses a key that still has subkeys.
    const std::string sub = kAppKey + "\\Sub";
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "长鸣", "1"));
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, sub, "a", "x"));
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, "Software\\Other", "b", "y"));
    // The same name under different keys holds different values.
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, sub, "长鸣", "0"));
    // 长鸣 under the subkey did not overwrite 长鸣 under kAppKey.
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, kAppKey, "长鸣"), "1");

    // deleteKey refuses a key that has a subkey and keeps its values.
    EXPECT_FALSE(reg_.deleteKey(RegRoot::CurrentUser, kAppKey)) << "it has a subkey";
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, kAppKey, "长鸣"), "1");
    // Once the subkey is gone, kAppKey has none and can be deleted.
    EXPECT_TRUE(reg_.deleteKey(RegRoot::CurrentUser, sub));
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, sub, "a"), std::nullopt);
    EXPECT_FALSE(reg_.deleteKey(RegRoot::CurrentUser, sub)) << "already gone";
    EXPECT_TRUE(reg_.deleteKey(RegRoot::CurrentUser, kAppKey));
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, kAppKey, "长鸣"), std::nullopt);
    // Deleting kAppKey left the sibling key under Software untouched.
    EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, "Software\\Other", "b"), "y");
    EXPECT_FALSE(reg_.deleteKey(RegRoot::CurrentUser, "Software\\Missing"));
    // "Software\Other" exists only in the user's file, so deleting it from the machine root finds
    // nothing.
    EXPECT_FALSE(reg_.deleteKey(RegRoot::LocalMachine, "Software\\Other")) << "other scope";

    // Paths the file cannot hold are refused, not bent into other keys.
    for (const char* bad : {"Software\\\\VMKT", "Software/VMKT", "Software\\VMKT\\"}) {
        // A doubled backslash, a forward slash or a trailing backslash would make an empty or
        // nested group in the file, so such paths are refused for both write and read.
        EXPECT_FALSE(reg_.writeText(RegRoot::CurrentUser, bad, "x", "1")) << bad;
        EXPECT_EQ(reg_.readText(RegRoot::CurrentUser, bad, "x"), std::nullopt) << bad;
    }
    // Value names with a slash, and empty names, are refused too.
    EXPECT_FALSE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "a/b", "1"));
    EXPECT_FALSE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "", "1"));
}

// Found by fuzzing: a value and a key of the same name live side by side, as
// in the registry, but deleting the value took the key's values with it.
TEST_F(RegistryTest, DeletingAValueKeepsTheKeyOfTheSameName) {
    const RegRoot user = RegRoot::CurrentUser;
    ASSERT_TRUE(reg_.writeText(user, kAppKey, "长鸣", "1"));
    // The file now holds a value KT at the top level, a key KT with an empty value s, and a line
    // whose name is empty.
    test::writeFile(userDir() + "/VMKT/VMKT.ini", "KT=\nKT\\s=\n="); // the fuzzer's input
    // The empty key path stands for the top level of the file.
    ASSERT_TRUE(reg_.writeText(user, "", "KT", "1"));
    EXPECT_TRUE(reg_.deleteValue(user, "", "KT"));
    EXPECT_EQ(reg_.readText(user, "", "KT"), std::nullopt);
    // The key's empty value s survives the delete of the value KT.
    EXPECT_EQ(reg_.readText(user, "KT", "s"), "");

    ASSERT_TRUE(reg_.writeText(user, kAppKey, "长鸣", "1"));
    // The same case one level down: 长鸣 is both a value under kAppKey and a key that holds b and
    // has the subkey Sub.
    ASSERT_TRUE(reg_.writeText(user, kAppKey + "\\长鸣\\Sub", "a", "x"));
    ASSERT_TRUE(reg_.writeText(user, kAppKey + "\\长鸣", "b", "y"));
    EXPECT_TRUE(reg_.deleteValue(user, kAppKey, "长鸣"));
    EXPECT_EQ(reg_.readText(user, kAppKey, "长鸣"), std::nullopt);
    EXPECT_EQ(reg_.readText(user, kAppKey + "\\长鸣\\Sub", "a"), "x");
    EXPECT_EQ(reg_.readText(user, kAppKey + "\\长鸣", "b"), "y");
}

TEST_F(RegistryTest, DirectoriesComeFromTheXdgVariables) {
    struct Case {
        const char* configHome;
        const char* configDirs;
        std::string userDir;
        std::string machineDir;
    };
    const std::string home = dir_ / "home";
    // A null or empty XDG_CONFIG_HOME, or a relative one, falls back to $HOME/.config.
    // XDG_CONFIG_DIRS yields its first absolute entry, skipping empty and relative ones: "rel:/d2"
    // and ":/d2" both give /d2, and "/d1:/d2" gives /d1. When it is unset or empty the machine
    // directory is /etc/xdg.
    const std::vector<Case> cases = {
        {nullptr, nullptr, home + "/.config", "/etc/xdg"},
        {"", "", home + "/.config", "/etc/xdg"},
        {"/c", "/d1:/d2", "/c", "/d1"},
        {"relative", "rel:/d2", home + "/.config", "/d2"},
        {"/c", ":/d2", "/c", "/d2"},
    };
    // A null value unsets the variable, which is how the first case is made.
    const auto set = [](const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    // HOME is left set after the test; only the two XDG variables are unset at the end.
    setenv("HOME", home.c_str(), 1);
    for (const auto& c : cases) {
        set("XDG_CONFIG_HOME", c.configHome);
        set("XDG_CONFIG_DIRS", c.configDirs);
        // The default constructor takes its directories from the environment as it is at that
        // moment.
        LinuxRegistry reg;
        EXPECT_EQ(reg.iniPath(RegRoot::CurrentUser), c.userDir + "/VMKT/VMKT.ini");
        EXPECT_EQ(reg.iniPath(RegRoot::LocalMachine), c.machineDir + "/VMKT/VMKT.ini");
        EXPECT_EQ(reg.autostartPath(RegRoot::CurrentUser), c.userDir + "/autostart/vmkt.desktop");
        EXPECT_EQ(reg.autostartPath(RegRoot::LocalMachine),
                  c.machineDir + "/autostart/vmkt.desktop");
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_DIRS");
}

TEST_F(RegistryTest, AutostartEntryHoldsThePathExactly) {
    ASSERT_TRUE(test::findProgram("python3")) << "python3 (with python3-gi) is needed";
    struct Case {
        std::string path;
        // A null exec leaves the file's spelling unchecked, and only the GLib reading is compared.
        const char* exec; // as the file must hold it; null: not checked by hand
    };
    const std::vector<Case> cases = {
        {"/usr/bin/vmkt", "/usr/bin/vmkt"},
        {"/opt/my apps/Vemko 闹钟/vmkt", "\"/opt/my apps/Vemko 闹钟/vmkt\""},
        {"/opt/100%/vmkt", "/opt/100%%/vmkt"},
        {"/opt/$HOME/vmkt", "\"/opt/\\\\$HOME/vmkt\""},
        {"/opt/a\\b/vmkt", "\"/opt/a\\\\\\\\b/vmkt\""},
        {"/opt/say \"hi\"/vmkt", "\"/opt/say \\\\\"hi\\\\\"/vmkt\""},
        {"/opt/`id`/it's/vmkt", "\"/opt/\\\\`id\\\\`/it's/vmkt\""},
        {"/opt/a;b&c|d*e?f#g(h)i<j>k~l/vmkt", nullptr},
        {"/opt/tab\there/new\nline/50% $x/vmkt", nullptr},
        {" /opt/edge spaces ", nullptr},
    };
    // The machine's entry first, then the user's own, each alone.
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
        // The other root's entry must stay absent while this root's entry is written.
        const RegRoot other =
            root == RegRoot::LocalMachine ? RegRoot::CurrentUser : RegRoot::LocalMachine;
        const std::string file =
            (root == RegRoot::LocalMachine ? machineDir() : userDir()) + "/autostart/vmkt.desktop";
        SCOPED_TRACE(file);
        for (const auto& c : cases) {
            ASSERT_TRUE(reg_.writeText(root, kRunKey, "VMKT", c.path)) << c.path;
            // A new instance reads back exactly the path that was written.
            EXPECT_EQ(fresh().readText(root, kRunKey, "VMKT"), c.path);
            const std::string contents = test::readFile(file);
            if (c.exec != nullptr) {
                // Matching between a leading newline and a trailing one checks the whole Exec
                // line, not a prefix.
                EXPECT_NE(contents.find("\nExec=" + std::string(c.exec) + "\n"), std::string::npos)
                    << contents;
            }
            // What a GLib-based desktop makes of the file.
            const std::string out = dir_ / "glib.txt";
            // The script's output is read as five lines: the program path in hex, the type, the
            // name, the icon, and whether the entry is enabled.
            ASSERT_EQ(test::run({"sh", "-c",
                                 "/usr/bin/python3 " VMKT_TEST_SOURCE_DIR "/desktop_exec.py '" +
                                     file + "' > '" + out + "'"}),
                      0)
                << "desktop_exec.py failed (is python3-gi installed?)";
            std::istringstream lines(test::readFile(out));
            std::string hex, type, name, icon, enabled;
            std::getline(lines, hex);
            std::getline(lines, type);
            std::getline(lines, name);
            std::getline(lines, icon);
            std::getline(lines, enabled);
            std::string program;
            // Two hex digits per byte, so "2f" gives '/'. The hex keeps tabs and newlines in the
            // path from breaking up the line-based output.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                program += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
            // GLib recovers exactly the path that was written.
            EXPECT_EQ(program, c.path);
            EXPECT_EQ(type, "Application");
            EXPECT_EQ(name, "Vemko闹钟");
            EXPECT_EQ(icon, "vmkt");
            EXPECT_EQ(enabled, "true");
        }
        // The value's key and name are matched without regard to case, as the
        // registry does; the other scope's entry is a file of its own.
        EXPECT_EQ(reg_.readText(root, "software\\microsoft\\windows\\currentversion\\run", "vmkt"),
                  cases.back().path);
        // Each root's entry is a file of its own, so writing one root leaves the other absent.
        EXPECT_EQ(reg_.readText(other, kRunKey, "VMKT"), std::nullopt);
        // The delete removes the file itself, and a second delete finds nothing.
        EXPECT_TRUE(reg_.deleteValue(root, kRunKey, "VMKT"));
        EXPECT_FALSE(exists(file));
        EXPECT_EQ(reg_.readText(root, kRunKey, "VMKT"), std::nullopt);
        EXPECT_FALSE(reg_.deleteValue(root, kRunKey, "VMKT"));
    }
    // Other values of the key are ordinary ones, in the settings file.
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kRunKey, "Other", "/usr/bin/other"));
    // Only the name VMKT becomes the autostart entry; "Other" is stored in the settings file.
    EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kRunKey, "Other"), "/usr/bin/other");
    EXPECT_NE(test::readFile(userDir() + "/VMKT/VMKT.ini").find("/usr/bin/other"),
              std::string::npos);
}

// The two entries as a session that follows the XDG autostart rules sees
// them: the user's file of the same name overrides the machine's, and a file
// with Hidden=true or X-GNOME-Autostart-enabled=false starts nothing (the
// user's hides the machine's as well).
TEST_F(RegistryTest, TheUsersAutostartEntryOverridesTheMachinesAsXdgHasIt) {
    const std::string ours = "/usr/bin/vmkt";
    const std::string old = "/opt/old/vmkt";
    // A minimal desktop entry, with any extra lines appended after Exec.
    const auto entry = [](const std::string& path, const std::string& more = "") {
        return "[Desktop Entry]\nType=Application\nName=Vemko闹钟\nExec=" + path + "\n" + more;
    };
    using Text = std::optional<std::string>;
    struct Case {
        const char* what;
        // An absent optional means no file is written for that root.
        Text machine, user;         // the files, when there are any
        Text machineRead, userRead; // what the two values read
    };
    const Text none;
    // The machine's value reads only when no user file exists at all. The user's file decides
    // alone: Hidden with 1 and spaces, X-GNOME-Autostart-enabled=false, no Exec, or an empty file
    // each make both values read absent. Hidden in another group is ignored.
    const std::vector<Case> cases = {
        {"neither", none, none, none, none},
        {"the machine's alone", entry(ours), none, ours, none},
        {"the user's alone", none, entry(ours), none, ours},
        {"both", entry(ours), entry(ours), none, ours},
        {"the user's names another program", entry(ours), entry(old), none, old},
        {"the machine's names another program", entry(old), entry(ours), none, ours},
        {"the user's hides the machine's", entry(ours), entry(ours, "Hidden=true\n"), none, none},
        {"a hidden user's entry alone", none, entry(ours, "Hidden=true\n"), none, none},
        {"Hidden=1 and spaces", entry(ours), entry(ours, "Hidden = 1 \n"), none, none},
        {"Hidden=false", entry(ours), entry(old, "Hidden=false\n"), none, old},
        {"Hidden in another group", none, entry(ours, "[Desktop Action x]\nHidden=true\n"), none,
         ours},
        {"the machine's hidden", entry(ours, "Hidden=true\n"), none, none, none},
        {"the user's turned off", entry(ours), entry(ours, "X-GNOME-Autostart-enabled=false\n"),
         none, none},
        {"the machine's turned off", entry(ours, "X-GNOME-Autostart-enabled = false\n"), none, none,
         none},
        {"turned on", none, entry(ours, "X-GNOME-Autostart-enabled=true\n"), none, ours},
        {"the user's without Exec", entry(ours), "[Desktop Entry]\nType=Application\n", none, none},
        {"the user's is empty", entry(ours), "", none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both directory trees are cleared so each case starts with only its own files.
        std::filesystem::remove_all(dir_.path());
        for (const auto& [text, root] : {std::pair(c.machine, RegRoot::LocalMachine),
                                         std::pair(c.user, RegRoot::CurrentUser)}) {
            if (text) {
                const std::string file = reg_.autostartPath(root);
                // reg_ never created these directories after the clearing, so they are made here
                // before the files are written.
                std::filesystem::create_directories(std::filesystem::path(file).parent_path());
                test::writeFile(file, *text);
            }
        }
        EXPECT_EQ(fresh().readText(RegRoot::LocalMachine, kRunKey, "VMKT"), c.machineRead);
        EXPECT_EQ(fresh().readText(RegRoot::CurrentUser, kRunKey, "VMKT"), c.userRead);
        // While the user's file is there, the machine's cannot be made to
        // start the program for this user: its write stores nothing.
        const std::string machineBefore = test::readFile(reg_.autostartPath(RegRoot::LocalMachine));
        // The machine write succeeds exactly when there is no user file.
        EXPECT_EQ(reg_.writeText(RegRoot::LocalMachine, kRunKey, "VMKT", ours), !c.user);
        if (c.user) {
            // When the write is refused, the machine's file keeps its earlier contents.
            EXPECT_EQ(test::readFile(reg_.autostartPath(RegRoot::LocalMachine)), machineBefore);
        }
    }
}

// An ordinary user cannot write the machine's autostart folder: the clock
// falls back to the user's own folder, and switching autostart off again
// leaves neither entry starting the program. First with a machine folder
// that cannot be made at all (its path runs through a regular file), then,
// where read-only bind mounts are allowed, with an administrator's entry in
// a read-only machine folder.
TEST_F(RegistryTest, AnOrdinaryUserKeepsAutostartInTheirOwnFolder) {
    ASSERT_TRUE(test::findProgram("python3")) << "python3 (with python3-gi) is needed";
    const std::string ours = "/usr/bin/vmkt";
    test::writeFile(dir_ / "plain-file", "not a directory");
    // Only the machine directory is blocked, through a regular file; the user's directory is
    // writable.
    LinuxRegistry blocked(userDir(), dir_ / "plain-file/xdg");
    EXPECT_FALSE(blocked.writeText(RegRoot::LocalMachine, kRunKey, "VMKT", ours));
    EXPECT_TRUE(blocked.writeText(RegRoot::CurrentUser, kRunKey, "VMKT", ours));
    // The failed machine write left the regular file in its path untouched.
    EXPECT_EQ(test::readFile(dir_ / "plain-file"), "not a directory");
    LinuxRegistry reader(userDir(), dir_ / "plain-file/xdg");
    EXPECT_EQ(reader.readText(RegRoot::LocalMachine, kRunKey, "VMKT"), std::nullopt);
    EXPECT_EQ(reader.readText(RegRoot::CurrentUser, kRunKey, "VMKT"), ours);
    EXPECT_FALSE(blocked.deleteValue(RegRoot::LocalMachine, kRunKey, "VMKT"));
    EXPECT_TRUE(blocked.deleteValue(RegRoot::CurrentUser, kRunKey, "VMKT"));
    // Deleting the user's entry removes its file when no machine entry exists.
    EXPECT_FALSE(exists(blocked.autostartPath(RegRoot::CurrentUser)));
    EXPECT_EQ(reader.readText(RegRoot::CurrentUser, kRunKey, "VMKT"), std::nullopt);

    // The administrator's entry, in a folder that nobody here can write.
    const std::string machineEntry = reg_.autostartPath(RegRoot::LocalMachine);
    // Outside the child the machine directory is still writable, so the administrator's entry can
    // be installed.
    ASSERT_TRUE(reg_.writeText(RegRoot::LocalMachine, kRunKey, "VMKT", ours));
    const std::string installed = test::readFile(machineEntry);
    // The child sees the machine directory as read-only, as an ordinary user would.
    const auto failure = inReadOnlyDirectory(machineDir(), [&](Steps& step) {
        LinuxRegistry registry(userDir(), machineDir());
        step(registry.readText(RegRoot::LocalMachine, kRunKey, "VMKT") == ours,
             "the machine's entry names the program");
        step(!registry.deleteValue(RegRoot::LocalMachine, kRunKey, "VMKT"),
             "the machine's entry cannot be deleted");
        step(registry.readText(RegRoot::LocalMachine, kRunKey, "VMKT") == ours,
             "the machine's entry is still there");
        // With the machine's entry unremovable, the user root's delete is expected to succeed by
        // leaving a user file that hides the machine's. The GLib check at the end confirms that
        // file is hidden.
        step(registry.deleteValue(RegRoot::CurrentUser, kRunKey, "VMKT"),
             "deleting the user's entry hides the machine's");
        // fresh() instances prove the hiding is in the files, not in registry's memory.
        step(!fresh().readText(RegRoot::LocalMachine, kRunKey, "VMKT") &&
                 !fresh().readText(RegRoot::CurrentUser, kRunKey, "VMKT"),
             "neither entry starts the program");
        step(!registry.writeText(RegRoot::LocalMachine, kRunKey, "VMKT", ours),
             "the machine's entry takes no write");
        // The user's write replaces the hiding file with a working entry, and the delete after it
        // hides the machine's again.
        step(registry.writeText(RegRoot::CurrentUser, kRunKey, "VMKT", ours),
             "the user's entry takes the write");
        step(fresh().readText(RegRoot::CurrentUser, kRunKey, "VMKT") == ours,
             "the user's entry names the program");
        step(registry.deleteValue(RegRoot::CurrentUser, kRunKey, "VMKT"),
             "the user's entry is deleted again");
    });
    if (!failure)
        VMKT_SKIP_UNLESS_CI("no read-only bind mount here");
    EXPECT_EQ(*failure, "");
    // The machine's file came through the child's steps unchanged.
    EXPECT_EQ(test::readFile(machineEntry), installed);
    // What a GLib-based desktop makes of the user's file left behind.
    const std::string userEntry = reg_.autostartPath(RegRoot::CurrentUser);
    // Exit code 0 means GLib's get_is_hidden() is true for the user's file left behind.
    EXPECT_EQ(test::run({"/usr/bin/python3", "-c",
                         "import sys; from gi.repository import Gio; "
                         "sys.exit(0 if Gio.DesktopAppInfo.new_from_filename(sys.argv[1])"
                         ".get_is_hidden() else 1)",
                         userEntry}),
              0)
        << test::readFile(userEntry);
}

TEST_F(RegistryTest, AnEmptyLockLeftByAKilledWriterDoesNotStallWrites) {
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "长鸣", "1"));
    // What a writer killed between creating its lock file and filling it in
    // leaves behind; QLockFile alone would wait half a minute for it.
    const std::string lock = userDir() + "/VMKT/VMKT.ini.lock";
    // An empty lock file is what the killed writer would have left.
    test::writeFile(lock, "");
    const auto start = test::Clock::now();
    EXPECT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "长鸣", "0"));
    EXPECT_TRUE(reg_.deleteValue(RegRoot::CurrentUser, kAppKey, "长鸣"));
    // Both calls finish well within the half-minute wait, and the stale lock is gone afterwards.
    EXPECT_LT(test::msSince(start), 5000);
    EXPECT_FALSE(exists(lock));
}

TEST_F(RegistryTest, AWriteKilledAtAnyMomentLeavesTheFileWhole) {
    const std::map<std::string, std::string> others = {
        {"气球提示", "1"}, {"长鸣", "0"}, {"闹铃时长", "120"}, {"默认功能", "2"}};
    for (const auto& [name, text] : others) {
        // These four values must survive every kill unchanged.
        ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, name, text));
    }
    // Long texts of different lengths make each write take a while.
    const std::vector<std::string> texts = {std::string(30000, 'a') + "甲",
                                            std::string(45000, 'b') + "乙"};
    // The starting text is neither of the writer's texts, so seeing it after a kill would mean no
    // whole write was kept.
    ASSERT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认事件", "起点"));
    const std::string ini = userDir() + "/VMKT/VMKT.ini";
    struct stat before {};
    ASSERT_EQ(stat(ini.c_str(), &before), 0);

    // A fixed seed gives the same kill schedule on every run.
    std::mt19937 random(7);
    int changes = 0;
    std::optional<std::string> last = "起点";
    for (int trial = 0; trial < 200; ++trial) {
        struct stat start {};
        ASSERT_EQ(stat(ini.c_str(), &start), 0);
        // The writer program gets both directories, the value name and the two long texts, and
        // logs to writer.log.
        test::Process writer(
            {VMKT_REGISTRY_WRITER, userDir(), machineDir(), "默认事件", texts[0], texts[1]},
            dir_ / "writer.log");
        ASSERT_TRUE(writer.started());
        // Kill it somewhere in its loop, after zero to three whole writes
        // beyond the first: the last whole write is one text or the other.
        const auto replaced = [&](ino_t before) {
            struct stat st {};
            return test::waitUntil(
                [&] { return stat(ini.c_str(), &st) == 0 && st.st_ino != before; }, 10s);
        };
        ino_t seen = start.st_ino;
        // Waits for 1 to 4 replacements. If random()%4 is 2, three are awaited. Each wait starts
        // from the last inode seen, so each one needs a further replacement.
        for (unsigned writes = 1 + random() % 4; writes > 0; --writes) {
            ASSERT_TRUE(replaced(seen))
                << "the writer stopped writing: " << test::readFile(dir_ / "writer.log");
            struct stat st {};
            ASSERT_EQ(stat(ini.c_str(), &st), 0);
            seen = st.st_ino;
        }
        // A pause of 0 to 1999 microseconds spreads the kill over different points of the writer's
        // next write.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        // SIGKILL gives the writer no chance to tidy up its lock or a half-written file.
        writer.stop(SIGKILL);

        LinuxRegistry reader = fresh();
        // The file must parse after every kill; its first 300 bytes are shown on failure.
        ASSERT_TRUE(parses(ini)) << "trial " << trial << ":\n"
                                 << test::readFile(ini).substr(0, 300);
        for (const auto& [name, text] : others) {
            ASSERT_EQ(reader.readText(RegRoot::CurrentUser, kAppKey, name), text)
                << "trial " << trial;
        }
        const auto now = reader.readText(RegRoot::CurrentUser, kAppKey, "默认事件");
        // Only one whole text is accepted. A truncated text, or the starting text, fails the
        // trial.
        ASSERT_TRUE(now == texts[0] || now == texts[1]) << "trial " << trial;
        // Counts trials whose text differs from the previous trial's. The first trial always
        // counts, since it differs from the starting text.
        changes += now != last;
        last = now;
    }
    EXPECT_GT(changes, 40) << "the kills should land at different points of the loop";
    // The file was replaced, never rewritten in place.
    struct stat after {};
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    // The file's inode changed over the trials: it was replaced, never rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);

    const auto start = test::Clock::now();
    EXPECT_TRUE(reg_.writeText(RegRoot::CurrentUser, kAppKey, "默认事件", "终点"));
    // After 200 kills a write still completes within five seconds.
    EXPECT_LT(test::msSince(start), 5000) << "no lock is left behind to wait for";
}

} // namespace
} // namespace vmkt

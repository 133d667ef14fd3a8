// Whole-file writes: only regular files are written, a symbolic link is followed to the file it
// points to (which gets the content; the link stays), a missing folder is an error naming it; a
// failed or killed write leaves the old file and nothing else, and no descriptor open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/TempDir.h"
#include "common/Errors.h"
#include "common/FileWrite.h"

namespace cronal {
namespace {

namespace fs = std::filesystem;
using cronal::test::ReadFile;
using cronal::test::WriteFile;

class FileWriteTest : public ::testing::Test {
protected:
    std::string P(const std::string& name) const { return dir_.Path() + "/" + name; }
    static std::string ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Only the names given are in the folder: no temporary file is left.
    void ExpectOnly(std::vector<std::string> names) const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_.Path())) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }

    cronal::test::TempDir dir_;
};

// The file that gets the content, for each kind of target.
TEST_F(FileWriteTest, LinksAreFollowedToTheFileTheyPointTo) {
    fs::create_directory(P("real"));
    WriteFile(P("real/old.dmp"), "old");
    fs::create_symlink("real/old.dmp", P("rel"));                 // relative, to a file
    fs::create_symlink(P("real/old.dmp"), P("abs"));              // absolute
    fs::create_symlink("rel", P("chain"));                        // a link to a link
    fs::create_symlink("real/new.dmp", P("dangling"));            // to a file not made yet
    fs::create_symlink("../plain.dmp", P("real/up"));             // relative to the link's own folder
    struct Case {
        std::string write;   // the name written to
        std::string landed;  // the file that gets the content
    } cases[] = {
        {"plain.dmp", "plain.dmp"},  {"rel", "real/old.dmp"},      {"abs", "real/old.dmp"},
        {"chain", "real/old.dmp"},   {"dangling", "real/new.dmp"}, {"real/up", "plain.dmp"},
    };
    for (const Case& c : cases) {
        std::string content = "content of " + c.write;
        EXPECT_EQ(ErrorOf([&] { WriteFileAtomic(P(c.write), content); }), "") << c.write;
        EXPECT_EQ(ReadFile(P(c.landed)), content) << c.write;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(P(c.landed)))) << c.write;
    }
    for (const char* link : {"rel", "abs", "chain", "dangling", "real/up"})
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(P(link)))) << link << " stays a link";
    ExpectOnly({"abs", "chain", "dangling", "plain.dmp", "real", "rel"});
}

// Folders, devices, pipes and sockets are refused, through a link as well, and left as they were; a
// missing folder is named; a loop of links ends.
TEST_F(FileWriteTest, OnlyRegularFilesAreWritten) {
    fs::create_directory(P("folder"));
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string sockPath = P("sock");
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/null", P("to-null"));
    fs::create_symlink("folder", P("to-folder"));
    fs::create_symlink("loop2", P("loop1"));
    fs::create_symlink("loop1", P("loop2"));
    WriteFile(P("file"), "x");
    const std::string notAFile = ": это не обычный файл (устройство, канал или сокет)";
    struct Case {
        std::string write;
        std::string error;
    } cases[] = {
        {"/dev/null", "Не удается записать \"/dev/null\"" + notAFile},
        {P("to-null"), "Не удается записать \"/dev/null\"" + notAFile},
        {P("fifo"), "Не удается записать \"" + P("fifo") + "\"" + notAFile},
        {P("sock"), "Не удается записать \"" + P("sock") + "\"" + notAFile},
        {P("folder"), "Не удается записать \"" + P("folder") + "\": это папка"},
        {P("to-folder"), "Не удается записать \"" + P("folder") + "\": это папка"},
        {P("missing/a.dmp"), "Не удается записать \"" + P("missing/a.dmp") + "\": папка \"" + P("missing") +
                                 "\" не существует"},
        {P("missing/deeper/a.dmp"), "папка \"" + P("missing/deeper") + "\" не существует"},
        {P("file/a.dmp"), "Не удается записать \"" + P("file/a.dmp") + "\": \"" + P("file") + "\" не папка"},
        {P("loop1"), "Не удается записать \"" + P("loop1") + "\": Too many levels of symbolic links"},
        {"", "Не задано имя файла"},
    };
    for (const Case& c : cases) {
        std::string error = ErrorOf([&] { WriteFileAtomic(c.write, "data"); });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.write << ": " << error;
    }
    close(sock);
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is left as it was";
    EXPECT_TRUE(fs::is_fifo(P("fifo")));
    EXPECT_EQ(ReadFile(P("file")), "x");
    EXPECT_FALSE(fs::exists(P("missing")));
    ExpectOnly({"file", "fifo", "folder", "loop1", "loop2", "sock", "to-folder", "to-null"});
}

// A replaced file keeps its permissions; a new one is rw-r--r-- within the umask; with createFolder a
// missing folder is made.
TEST_F(FileWriteTest, PermissionsAndFolders) {
    const mode_t savedMask = umask(022);
    WriteFile(P("private"), "old");
    fs::permissions(P("private"), fs::perms::owner_read | fs::perms::owner_write);
    WriteFileAtomic(P("private"), "new");
    EXPECT_EQ(fs::status(P("private")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(P("private")), "new");
    WriteFileAtomic(P("fresh"), "new");
    EXPECT_EQ(fs::status(P("fresh")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    umask(077);
    WriteFileAtomic(P("secret"), "new");
    umask(savedMask);
    EXPECT_EQ(fs::status(P("secret")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a restrictive umask is kept";
    WriteFileAtomic(P("made/for/settings.xml"), "s", /*createFolder=*/true);
    EXPECT_EQ(ReadFile(P("made/for/settings.xml")), "s");
    EXPECT_EQ(WriteTarget(P("made/for/settings.xml")), P("made/for/settings.xml"));
}

// The number of descriptors the process has open.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A write that fails part way (the file size limit stops it, as a full disk would) raises with the
// file's name, leaves the old content, no temporary file and no descriptor behind.
TEST_F(FileWriteTest, AFailedWriteLeavesTheOldFileAndNothingElse) {
    WriteFile(P("settings.xml"), "old");
    const std::string big(1 << 20, 'x');
    const int before = OpenDescriptors();

    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error = ErrorOf([&] { WriteFileAtomic(P("settings.xml"), big); });
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_NE(error.find("Не удается записать \"" + P("settings.xml") + "\""), std::string::npos) << error;
    EXPECT_EQ(ReadFile(P("settings.xml")), "old");
    ExpectOnly({"settings.xml"});
    EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";

    // The same write without the limit goes through.
    EXPECT_EQ(ErrorOf([&] { WriteFileAtomic(P("settings.xml"), big); }), "");
    EXPECT_EQ(ReadFile(P("settings.xml")), big);
    ExpectOnly({"settings.xml"});
    EXPECT_EQ(OpenDescriptors(), before);
}

// Writers killed at many moments of a long write: the target always holds one whole content, the old
// or the new. A new file never leaves anything else behind; a replacement killed between naming its
// content and the rename (two system calls) may leave one hidden copy, which the next write removes.
TEST_F(FileWriteTest, AWriterKilledAtAnyMomentLeavesNoTemporaryFile) {
    const std::string oldContent(4 << 20, 'o');
    const std::string newContent(4 << 20, 'n');
    struct TCase {
        const char* what;
        bool existing;
    };
    for (const TCase& c : {TCase{"a new file", false}, TCase{"a replaced file", true}}) {
        SCOPED_TRACE(c.what);
        int killedWhileWriting = 0;
        for (int delayUs = 0; delayUs <= 40000; delayUs += 2000) {
            std::remove(P("dump.dmp").c_str());
            if (c.existing) WriteFile(P("dump.dmp"), oldContent);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (;;) {
                    try {
                        WriteFileAtomic(P("dump.dmp"), newContent);
                        if (!c.existing) std::remove(P("dump.dmp").c_str());
                    } catch (...) {
                        _exit(1);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            if (WIFSIGNALED(status)) ++killedWhileWriting;
            std::vector<std::string> others;
            for (const auto& e : fs::directory_iterator(dir_.Path())) {
                const std::string name = e.path().filename().string();
                if (name != "dump.dmp") others.push_back(name);
            }
            if (fs::exists(P("dump.dmp"))) {
                const std::string now = ReadFile(P("dump.dmp"));
                EXPECT_TRUE(now == newContent || (c.existing && now == oldContent))
                    << "a mixed or short file after " << delayUs << " us";
            } else {
                EXPECT_FALSE(c.existing) << "the replaced file vanished after " << delayUs << " us";
            }
            if (c.existing) {
                EXPECT_LE(others.size(), 1u) << "after " << delayUs << " us";
                for (const std::string& name : others) EXPECT_EQ(name.rfind(".dump.dmp.", 0), 0u) << name;
            } else {
                EXPECT_TRUE(others.empty()) << others.front() << " after " << delayUs << " us";
            }
            WriteFileAtomic(P("dump.dmp"), newContent);
            ExpectOnly({"dump.dmp"});
        }
        EXPECT_GT(killedWhileWriting, 0);
    }
}

// The owner closes its descriptor however the scope ends; Close reports, Release gives it up.
TEST(FileDescriptorTest, ClosesWhatItOwns) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        TFileDescriptor owner(fds[0]);
        EXPECT_TRUE(owner);
    }
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "closed when the owner went";

    TFileDescriptor moved(fds[1]);
    TFileDescriptor other(std::move(moved));
    EXPECT_FALSE(moved);
    EXPECT_EQ(other.Get(), fds[1]);
    int kept = other.Release();
    EXPECT_FALSE(other);
    EXPECT_NE(fcntl(kept, F_GETFD), -1) << "released, not closed";
    TFileDescriptor again(kept);
    again.Close("close");
    EXPECT_FALSE(again);
    EXPECT_EQ(fcntl(kept, F_GETFD), -1);
    EXPECT_NO_THROW(again.Close("close")) << "closing an empty owner does nothing";
}

}  // namespace
}  // namespace cronal

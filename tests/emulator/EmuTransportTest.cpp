// The emulator's transports carry the same conversation: a pseudo-terminal, TCP and a socket pair served
// in-process, and the eklz-emu program on TCP and on a pseudo-terminal. Also: the host's line speed on a
// pseudo-terminal, one TCP client at a time, pacing, the control socket and the state file.
#include "EmuTestUtil.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <thread>

#include "emulator/EmuEndpoint.h"
#include "emulator/EmuPreset.h"
#include "emulator/EmuServer.h"

using namespace emutest;
using cronal::emu::TEklzDevice;
using cronal::emu::TEklzEmulator;
using cronal::emu::TEmuServer;
namespace fs = std::filesystem;

namespace {

// ---- The host's end of a byte stream ----------------------------------------------------------------

class THost {
public:
    // Takes ownership of the descriptor: the destructor closes it, and copying is deleted so two
    // hosts never close the same one.
    explicit THost(int fd) : fd_(fd) {}
    ~THost() {
        if (fd_ >= 0) ::close(fd_);
    }
    THost(const THost&) = delete;
    int Fd() const { return fd_; }

    // Loops because write may accept only part of the buffer. A failed or zero-byte write records
    // a fatal failure through ASSERT_GT and returns from Write, leaving the rest unsent.
    void Write(const ByteString& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0) << std::strerror(errno);
            done += static_cast<size_t>(n);
        }
    }
    // Up to n bytes, waiting at most timeoutMs for them.
    ByteString Read(size_t n, int timeoutMs) {
        ByteString got;
        // One deadline covers the whole read, so several partial reads together still wait at most
        // timeoutMs. The loop ends short on time-out, poll error, end of stream or read error.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[1024];
            // Asks for no more than is still missing, so bytes past n stay in the stream for the
            // next Read.
            ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
            if (r <= 0) break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }
    // One command: its frame out, the ACK and the answer frame in (plus the page for a dump page).
    // Gives the answer frame; empty when anything is missing.
    ByteString Exchange(const std::string& hexData, bool dumpPage = false, int timeoutMs = 5000) {
        Write(Frame(H(hexData)));
        // Anything other than the single byte 0x06, including nothing within the time-out, fails
        // the check and returns empty without reading an answer.
        ByteString ack = Read(1, timeoutMs);
        if (ack != "\x06") {
            ADD_FAILURE() << "no ACK for " << hexData << ": " << Hex(ack);
            return {};
        }
        ByteString head = Read(2, timeoutMs);
        if (head.size() != 2 || head[0] != '\x02') {
            ADD_FAILURE() << "no answer to " << hexData << ": " << Hex(head);
            return {};
        }
        // The rest is the data bytes the length byte counts, one checksum byte, and 512 more for a
        // dump page. E.g. a page answer starting 02 01 needs 1 + 1 + 512 = 514 more bytes, 516 in
        // all.
        size_t rest = static_cast<uint8_t>(head[1]) + 1u + (dumpPage ? 512u : 0u);
        ByteString frame = head + Read(rest, timeoutMs);
        EXPECT_EQ(frame.size(), 2 + rest) << hexData;
        // XOR over everything after STX, checksum included, must be zero. For the frame 02 02 07
        // 01 04 that is 02^07^01^04 = 0.
        EXPECT_EQ(Xor(frame.substr(1)), 0) << "checksum of the answer to " << hexData;
        return frame;
    }
    // The answer data (result code first) of one command.
    ByteString Cmd(const std::string& hexData) {
        ByteString f = Exchange(hexData);
        // Drops STX, the length byte and the trailing checksum. A failed exchange or an answer
        // shorter than four bytes gives empty.
        return f.size() >= 4 ? f.substr(2, f.size() - 3) : ByteString();
    }

private:
    int fd_;
};

// Opens the path without making it the test's controlling terminal and sets raw mode so no byte is
// translated or line-buffered. Both directions get the speed because the tests below show the
// emulator hears only a host at its own speed.
int OpenPtyHost(const std::string& path, speed_t speed = B9600) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Unlike OpenPtyHost, it keeps raw mode and every other setting and changes only the two speeds.
void SetPtySpeed(int fd, speed_t speed) {
    termios t{};
    tcgetattr(fd, &t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
}

// TCP_NODELAY sends each small frame at once, so Nagle's algorithm adds no delay to the exchanges
// or the timing checks.
int ConnectTcp(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The conversation every transport must carry, on a device prepared with the preset.
void Conversation(THost& host) {
    // The commands change the device, so the order matters: each answer below depends on the ones
    // before it.
    EXPECT_EQ(Hex(host.Cmd("07 01")), "00 00 00 00 49 90 10 03 04 18 30 00 00 00 10 00 01 23 45 67 0C");
    EXPECT_EQ(Hex(host.Cmd("2A")), Hex(H("00 'EK10.03.21'")));
    EXPECT_EQ(Hex(host.Cmd("10 01 00 00 10 00 00 00 00 01 00")), "00");
    // Bytes 1 to 4 of this answer become the argument of the next command, and the third 05 below
    // must repeat this answer from its second byte on.
    ByteString closed = host.Cmd("19 10 03 05 10 00 01");
    EXPECT_EQ(Hex(closed.substr(0, 5)), "00 00 00 00 11");
    EXPECT_EQ(Hex(host.Cmd("21 00 00 00 11")), "00 01 00 10 03 05 10 00 01");
    EXPECT_EQ(Hex(host.Cmd("05")), "00 02 01 00 00 10 00 00 00 00 01 00");
    EXPECT_EQ(Hex(host.Cmd("05")), "00 06 00 00 00 01 00");
    EXPECT_EQ(Hex(host.Cmd("05")), Hex(H("00 0B") + closed.substr(1)));
    // The fourth 05 in a row gives only the result byte 08.
    EXPECT_EQ(Hex(host.Cmd("05")), "08");
    // A dump page of 516 bytes; its bytes at offset 259 (3 header bytes plus 256) hold a known
    // sequence.
    ByteString page = host.Exchange("03 00 00", true);
    ASSERT_EQ(page.size(), 516u);
    EXPECT_EQ(Hex(page.substr(0, 3)), "02 01 00");
    EXPECT_EQ(Hex(page.substr(3 + 256, 5)), "0A 03 01 09 00");
    // A lone 05 outside a frame makes the device resend the last answer whole, with no ACK first,
    // so exactly 516 bytes are expected.
    host.Write(H("05"));
    EXPECT_EQ(Hex(host.Read(516, 5000)), Hex(page)) << "ENQ repeats the page";
    // The last byte should be 02^07^01 = 04; with 05 the device answers 15 instead of the ACK.
    host.Write(H("02 02 07 01 05"));
    EXPECT_EQ(Hex(host.Read(1, 5000)), "15") << "a damaged frame";
}

// The server and the test both hold the emulator, so the test can read counters and arm faults
// while the server runs.
std::shared_ptr<TEklzEmulator> PresetEmulator() {
    auto emu = std::make_shared<TEklzEmulator>();
    emu->WithDevice([](TEklzDevice& d) { cronal::emu::ApplyPreset(d); });
    return emu;
}

TEST(EmuTransport, InProcessPseudoTerminal) {
    auto emu = PresetEmulator();
    TEmuServer server(emu);
    // The pseudo-terminal is opened before Start, and the host opens the path it gives.
    std::string path = server.OpenPty();
    server.Start();
    THost host(OpenPtyHost(path));
    Conversation(host);
}

TEST(EmuTransport, InProcessTcp) {
    auto emu = PresetEmulator();
    TEmuServer server(emu);
    // Port 0 lets the system pick a free port, and ListenTcp gives back the one chosen.
    int port = server.ListenTcp("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    server.Start();
    THost host(ConnectTcp(port));
    Conversation(host);
}

TEST(EmuTransport, InProcessSocketPair) {
    auto emu = PresetEmulator();
    TEmuServer server(emu);
    // The host gets one end of the pair; no path or port is involved.
    THost host(server.OpenSocketPair());
    server.Start();
    Conversation(host);
}

TEST(EmuTransport, InProcessEndpointWithPowerLines) {
    auto emu = PresetEmulator();
    cronal::emu::TEmuEndpoint line(emu);
    line.Write(H("02 02 07 01 04"));
    // 25 bytes: the ACK, then STX, the length 0x15 = 21, 21 data bytes and the checksum (1 + 2 +
    // 21 + 1).
    EXPECT_EQ(Hex(line.Read(25, 2000).substr(0, 4)), "06 02 15 00");
    // The test expects false for an accepted fault; with it armed, the next read is given 5 s.
    ASSERT_FALSE(emu->AddFault("delay:50"));
    line.Write(H("02 01 2A 2B"));
    // 15 bytes: the ACK, then STX, the length 0x0B = 11 (a result byte and ten characters), then
    // the checksum.
    EXPECT_EQ(Hex(line.Read(15, 5000)), Hex(H("06 02 0B 00 'EK10.03.21' 04")));
    // DTR low: no power, nothing heard.
    line.SetDTR(false);
    line.Write(H("02 02 07 01 04"));
    EXPECT_EQ(line.ReadAvailable(), "");
    // After the lines are raised again, the status is expected to contain mode=prog.
    line.SetRTS(true);
    line.SetDTR(true);
    EXPECT_EQ(emu->Control("status").find("mode=prog") != std::string::npos, true);
    // Only the endpoint's rate changes: at 4800 nothing comes back, and back at 9600 the full 25
    // bytes do.
    line.SetBaudRate(4800);
    line.Write(H("02 02 07 01 04"));
    EXPECT_EQ(line.ReadAvailable(), "") << "a host at the wrong speed";
    line.SetBaudRate(9600);
    line.Write(H("02 02 07 01 04"));
    EXPECT_EQ(line.Read(25, 2000).size(), 25u);
}

TEST(EmuTransport, PseudoTerminalHearsOnlyAHostAtItsSpeed) {
    auto emu = std::make_shared<TEklzEmulator>();
    TEmuServer server(emu);
    std::string path = server.OpenPty();
    server.Start();
    // A host at 4800 against the device's 9600: its frame must be neither answered nor counted.
    THost host(OpenPtyHost(path, B4800));
    host.Write(H("02 02 07 01 04"));
    EXPECT_EQ(host.Read(1, 300), "") << "4800 against 9600";
    EXPECT_EQ(emu->FramesReceived(0x07), 0u);

    SetPtySpeed(host.Fd(), B9600);
    EXPECT_EQ(Hex(host.Cmd("07 01").substr(0, 1)), "00");
    // 0x02 answers at the old speed and switches afterwards.
    EXPECT_EQ(Hex(host.Cmd("02 06 0A")), "00");
    // Only after that command is 9600 ignored and 115200 heard.
    host.Write(H("02 02 07 01 04"));
    EXPECT_EQ(host.Read(1, 300), "") << "still at 9600";
    SetPtySpeed(host.Fd(), B115200);
    EXPECT_EQ(Hex(host.Cmd("07 01").substr(0, 1)), "00");
    // Two are counted, the frames sent at 9600 and at 115200; the ones at a wrong speed never
    // reached the device.
    EXPECT_EQ(emu->FramesReceived(0x07), 2u);
}

TEST(EmuTransport, PseudoTerminalHostAtAnotherSpeedDoesNotHearTheDevice) {
    auto emu = std::make_shared<TEklzEmulator>();
    TEmuServer server(emu);
    std::string path = server.OpenPty();
    server.Start();
    THost host(OpenPtyHost(path, B9600));
    // With the ACK held back after the frame is received, the host can change speed before any
    // byte goes out.
    ASSERT_FALSE(emu->AddFault("ack-delay:150"));
    host.Write(H("02 02 07 01 04"));
    // Polls up to 100 × 5 ms = 500 ms for the frame to be counted.
    for (int i = 0; i < 100 && emu->FramesReceived(0x07) == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(emu->FramesReceived(0x07), 1u) << "the frame was heard at the right speed";
    SetPtySpeed(host.Fd(), B2400);  // the host moves on before the late ACK
    EXPECT_EQ(host.Read(1, 500), "") << "the ACK and the answer go out at 9600";
    SetPtySpeed(host.Fd(), B9600);
    EXPECT_EQ(host.Read(1, 200), "") << "lost, not held back";
    // A fresh command at the matching speed still works afterwards.
    EXPECT_EQ(Hex(host.Cmd("07 01").substr(0, 1)), "00");
}

TEST(EmuTransport, TcpServesOneClientAtATime) {
    auto emu = std::make_shared<TEklzEmulator>();
    TEmuServer server(emu);
    int port = server.ListenTcp("127.0.0.1", 0);
    server.Start();
    // Held in a unique_ptr so the first client can be closed while the test goes on.
    auto first = std::make_unique<THost>(ConnectTcp(port));
    EXPECT_EQ(Hex(first->Cmd("07 01").substr(0, 1)), "00");
    {
        // A serial line has one holder: the second client is reset at once, before it sends anything
        // (not left to send a frame nobody answers, nor closed quietly).
        THost second(ConnectTcp(port));
        char c;
        pollfd p{second.Fd(), POLLIN, 0};
        // One poll of up to 5 s: the reset must arrive as readable input without this client
        // writing anything.
        ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the refusal comes without waiting for a time-out";
        // errno is cleared so the check below sees only what this read sets.
        errno = 0;
        EXPECT_EQ(::read(second.Fd(), &c, 1), -1) << "the second client is turned away";
        EXPECT_EQ(errno, ECONNRESET);
        // Still one frame: only the first client's command reached the device.
        EXPECT_EQ(emu->FramesReceived(0x07), 1u);
    }
    EXPECT_EQ(Hex(first->Cmd("07 01").substr(0, 1)), "00") << "the first one goes on";
    // Destroying the host closes its socket, which frees the server for the next client.
    first.reset();
    THost third(ConnectTcp(port));
    EXPECT_EQ(Hex(third.Cmd("07 01").substr(0, 1)), "00") << "the next client after the first has left";
}

// ---- The program ----------------------------------------------------------------------------------

class TEmuProcess {
public:
    // Runs the program with the arguments given and keeps the first line of its standard output.
    // Where stays empty when the program ends, or stays silent, before a newline.
    explicit TEmuProcess(std::vector<std::string> args) {
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // dup2 leaves the new descriptor 1 without close-on-exec, so stdout survives execv
            // while the pipe's own ends close. Standard error goes to /dev/null unless
            // EMU_TEST_LOG is set.
            dup2(out[1], 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            if (!std::getenv("EMU_TEST_LOG")) dup2(devnull, 2);
            std::vector<char*> argv;
            std::string exe = EKLZ_EMU_PATH;
            // The strings are the child's own copies after fork and live until execv replaces the
            // process.
            argv.push_back(exe.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            // _exit keeps a failed execv from running the test's code or destructors in the child;
            // the parent then sees status 127.
            _exit(127);
        }
        ::close(out[1]);
        // The first line of the output says where the emulator listens.
        char c;
        // Each byte waits at most 10 s. Reading one byte at a time leaves anything after the first
        // line unread.
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') where_.push_back(c);
        ::close(out[0]);
    }
    ~TEmuProcess() { Stop(); }
    // SIGTERM and wait (SIGKILL when it does not end within 10 s); the exit status.
    int Stop() {
        // A second call returns the saved status without signalling, so an explicit Stop followed
        // by the destructor is harmless.
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGTERM);
        int st = 0;
        // Up to 1000 × 10 ms = 10 s of polling for the exit.
        for (int i = 0; i < 1000 && waitpid(pid_, &st, WNOHANG) == 0; ++i) ::usleep(10000);
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            ADD_FAILURE() << "the emulator did not stop on SIGTERM";
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
        pid_ = -1;
        // -1 when the program ended by a signal, including after SIGKILL.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }
    const std::string& Where() const { return where_; }
    int Port() const { return std::atoi(where_.substr(where_.rfind(':') + 1).c_str()); }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string where_;
};

struct TTempDir {
    TTempDir() {
        // mkdtemp replaces the six X with a unique name and creates the folder; the destructor
        // removes it with everything inside.
        char tmpl[] = "/tmp/eklz-emu-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TTempDir() { fs::remove_all(path); }
    std::string path;
};

TEST(EmuProgram, TcpAndPseudoTerminalCarryTheSameConversation) {
    {
        // The preset device on TCP port 0; the first output line names the address, and Port reads
        // the chosen number from it.
        TEmuProcess emu({"--tcp", "127.0.0.1:0", "--preset"});
        ASSERT_EQ(emu.Where().rfind("tcp://127.0.0.1:", 0), 0u) << emu.Where();
        THost host(ConnectTcp(emu.Port()));
        Conversation(host);
        // Exit status 0 after SIGTERM: the program ends cleanly on the signal.
        EXPECT_EQ(emu.Stop(), 0);
    }
    {
        TTempDir dir;
        std::string link = dir.path + "/eklz";
        // A pseudo-terminal with a symbolic link to it; the host opens the link, not the /dev/pts
        // path.
        TEmuProcess emu({"--pty", "--link", link, "--preset"});
        ASSERT_EQ(emu.Where().rfind("/dev/pts/", 0), 0u) << emu.Where();
        EXPECT_EQ(fs::read_symlink(link).string(), emu.Where());
        THost host(OpenPtyHost(link));
        Conversation(host);
        EXPECT_EQ(emu.Stop(), 0);
        // symlink_status makes a dangling link still count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link goes with the emulator";
    }
}

TEST(EmuProgram, StateFileKeepsTheArchiveAndCountersAcrossRuns) {
    TTempDir dir;
    std::string state = dir.path + "/device.state";
    {
        TEmuProcess emu({"--tcp", "127.0.0.1:0", "--preset", "--state", state, "--serial", "4242"});
        THost host(ConnectTcp(emu.Port()));
        EXPECT_EQ(Hex(host.Cmd("10 02 00 00 10 00 00 00 00 05 00")), "00");
        EXPECT_EQ(Hex(host.Cmd("19 10 03 05 10 00 01").substr(0, 5)), "00 00 00 00 11");
        // The line-speed command is expected to go into the state as well.
        EXPECT_EQ(Hex(host.Cmd("02 05 00")), "00") << "a new line speed is kept too";
        EXPECT_EQ(emu.Stop(), 0);
    }
    std::vector<std::string> left;
    // Only the state file may remain in the folder after the run.
    for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"device.state"}) << "no temporary file left behind";
    {
        // Without --preset the device comes only from the state file, so the answers must match
        // what the first run left.
        TEmuProcess emu({"--tcp", "127.0.0.1:0", "--state", state});
        THost host(ConnectTcp(emu.Port()));
        EXPECT_EQ(Hex(host.Cmd("07 01")), "00 00 00 00 05 00 10 03 05 10 00 00 00 00 11 00 00 00 42 42 4C");
        EXPECT_EQ(Hex(host.Cmd("21 00 00 00 11")), "00 01 00 10 03 05 10 00 01");
        EXPECT_EQ(emu.Stop(), 0);
    }
    {
        TEmuProcess emu({"--tcp", "127.0.0.1:0", "--state", state, "--preset"});
        THost host(ConnectTcp(emu.Port()));
        // Bytes 11 to 14 equal the first run's 00 00 00 11, not the preset's 00 00 00 10 seen in
        // Conversation.
        EXPECT_EQ(Hex(host.Cmd("07 01").substr(11, 4)), "00 00 00 11") << "the preset does not overwrite a device";
    }
    {
        // A file that is not a state: the program must exit with status 2 before printing where it
        // listens.
        std::ofstream(dir.path + "/broken.state") << "not a state file";
        TEmuProcess emu({"--tcp", "127.0.0.1:0", "--state", dir.path + "/broken.state"});
        EXPECT_EQ(emu.Where(), "");
        EXPECT_EQ(emu.Stop(), 2) << "a damaged state file is refused, not overwritten";
    }
}

TEST(EmuProgram, ControlSocketArmsFaultsAndReadsCounters) {
    TTempDir dir;
    std::string control = dir.path + "/control";
    TEmuProcess emu({"--tcp", "127.0.0.1:0", "--control", control, "--fault", "noise:2"});
    THost host(ConnectTcp(emu.Port()));

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy stops one byte short, so sun_path keeps a terminating zero.
    std::strncpy(addr.sun_path, control.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    THost ctl(fd);
    // Sends one line and gathers the reply byte by byte up to the newline; a 5 s silence ends the
    // reply early.
    auto ask = [&](const std::string& line) {
        ctl.Write(line + "\n");
        ByteString reply;
        for (ByteString c = ctl.Read(1, 5000); !c.empty() && c != "\n"; c = ctl.Read(1, 5000)) reply += c;
        return reply;
    };
    EXPECT_EQ(ask("faults"), "OK noise:2:1") << "armed from the command line";
    host.Write(H("02 02 07 01 04"));
    // 27 bytes: the ACK, two noise bytes, then STX, the length, 21 data bytes and the checksum.
    // Bytes 3 and 4 are therefore STX and the length 0x15.
    ByteString out = host.Read(1 + 2 + 24, 5000);
    EXPECT_EQ(Hex(out.substr(3, 2)), "02 15") << "two noise bytes before STX";

    EXPECT_EQ(ask("fault nak:1"), "OK nak:1");
    host.Write(H("02 02 07 01 04"));
    EXPECT_EQ(Hex(host.Read(1, 5000)), "15");
    // Both frames so far are counted: the one with noise and the one answered by 15.
    EXPECT_EQ(ask("counter 07"), "OK 2");
    EXPECT_EQ(ask("power off"), "OK");
    host.Write(H("02 02 07 01 04"));
    // With the power off, the frame gets no reply within 300 ms.
    EXPECT_EQ(host.Read(1, 300), "");
    EXPECT_EQ(ask("power on"), "OK");
    EXPECT_EQ(Hex(host.Cmd("07 01").substr(0, 1)), "00");
    // Three frames are counted, not four: the one sent without power is missing.
    EXPECT_EQ(ask("counters"), "OK 07=3") << "nothing is heard without power";
    EXPECT_EQ(ask("nonsense").rfind("ERR", 0), 0u);
}

TEST(EmuProgram, PacedLineTakesItsTime) {
    TEmuProcess emu({"--tcp", "127.0.0.1:0", "--pace", "--baud", "115200"});
    THost host(ConnectTcp(emu.Port()));
    // The clock starts before the frame is written and stops after the whole page is read.
    auto start = std::chrono::steady_clock::now();
    ByteString page = host.Exchange("03 00 01", true);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(page.size(), 516u);
    // 5 bytes in and 517 out at 10 bits a byte: at least 45 ms at 115200 baud, however fast the machine.
    EXPECT_GE(took, std::chrono::milliseconds(45));
}

TEST(EmuProgram, RefusesBadArguments) {
    // Each argument list must be refused, with exit status 2 and no line on standard output.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"--pty", "--tcp", "127.0.0.1:0"}, {"--tcp", "nohost"}, {"--tcp", "127.0.0.1:0", "--baud", "14400"},
             {"--tcp", "127.0.0.1:0", "--fault", "bogus"}, {"--link", "/tmp/x", "--tcp", "127.0.0.1:0"},
             {"--tcp", "127.0.0.1:0", "--serial", "0"}, {"--bogus"},
             {"--tcp", "127.0.0.1:0", "--control", EKLZ_EMU_PATH}}) {
        TEmuProcess emu(args);
        EXPECT_EQ(emu.Where(), "");
        EXPECT_EQ(emu.Stop(), 2);
    }
    EXPECT_TRUE(fs::exists(EKLZ_EMU_PATH)) << "a control path that is not a socket is left alone";
}

}  // namespace

#include "emulator/EmuServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "emulator/EmuStateFile.h"

namespace cronal::emu {

namespace {

std::runtime_error SysError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

struct TSpeed {
    speed_t Code;
    int Baud;
};
const TSpeed kSpeeds[] = {{B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},     {B150, 150},
                          {B200, 200},     {B300, 300},     {B600, 600},     {B1200, 1200},   {B1800, 1800},
                          {B2400, 2400},   {B4800, 4800},   {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
                          {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};

int BaudOfSpeed(speed_t s) {
    for (const auto& e : kSpeeds)
        if (e.Code == s) return e.Baud;
    return -1;  // a speed the device never talks at
}

speed_t SpeedOfBaud(int baud) {
    for (const auto& e : kSpeeds)
        if (e.Baud == baud) return e.Code;
    return B9600;
}

}  // namespace

TEmuServer::TEmuServer(std::shared_ptr<TEklzEmulator> emu, TServeOptions options)
    : emu_(std::move(emu)), options_(std::move(options)) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw SysError("pipe");
    if (!options_.StatePath.empty()) {
        emu_->SetSaveHook([this]() {
            emu_->ClearDirty();
            std::string error = SaveStateFile(options_.StatePath, *emu_);
            if (!error.empty()) emu_->Log("state not saved: " + error);
            return error;
        });
    }
}

TEmuServer::~TEmuServer() {
    Stop();
    emu_->SetSaveHook(nullptr);
    for (auto& c : controlClients_) ::close(c.Fd);
    for (int fd : {lineFd_, termiosFd_, listenFd_, controlFd_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
    if (!controlPath_.empty()) ::unlink(controlPath_.c_str());
}

std::string TEmuServer::OpenPty() {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) throw SysError("posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        ::close(master);
        throw SysError("grantpt/unlockpt");
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        throw SysError("ptsname");
    }
    // Keep the slave open: its settings tell the host's speed, and the master does not see a hang-up
    // every time a host closes the port.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        throw SysError(std::string("open ") + name);
    }
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, SpeedOfBaud(emu_->LineBaud()));
    cfsetospeed(&t, SpeedOfBaud(emu_->LineBaud()));
    tcsetattr(slave, TCSANOW, &t);
    SetNonBlocking(master);
    lineFd_ = master;
    termiosFd_ = slave;
    lineIsPty_ = true;
    return name;
}

int TEmuServer::ListenTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) throw std::runtime_error("cannot resolve " + host + ": " + gai_strerror(rc));
    int fd = -1;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 4) == 0) break;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) throw SysError("cannot listen on " + host + ":" + std::to_string(port));
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int bound = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                           : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    listenFd_ = fd;
    return bound;
}

int TEmuServer::OpenSocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw SysError("socketpair");
    SetNonBlocking(fds[0]);
    lineFd_ = fds[0];
    lineIsPty_ = false;
    return fds[1];
}

void TEmuServer::OpenControl(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("control socket path too long: " + path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw SysError("socket");
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // A socket left behind by an earlier run is replaced; anything else at that path is left alone.
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            ::close(fd);
            throw std::runtime_error(path + " exists and is not a socket");
        }
        ::unlink(path.c_str());
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        throw SysError("cannot listen on " + path);
    }
    controlFd_ = fd;
    controlPath_ = path;
}

void TEmuServer::Start() {
    thread_ = std::thread([this] { Run(); });
}

void TEmuServer::RequestStop() {
    stop_.store(true);
    char c = 'x';
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
}

void TEmuServer::Stop() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

std::chrono::nanoseconds TEmuServer::ByteTime() const {
    int baud = emu_->LineBaud();
    return std::chrono::nanoseconds(10'000'000'000LL / (baud > 0 ? baud : 9600));
}

void TEmuServer::PollHostSpeed() {
    if (termiosFd_ < 0) return;
    termios t{};
    if (tcgetattr(termiosFd_, &t) == 0) emu_->SetHostBaud(BaudOfSpeed(cfgetospeed(&t)));
}

void TEmuServer::CloseLine() {
    if (lineFd_ >= 0 && !lineIsPty_) {
        ::close(lineFd_);
        lineFd_ = -1;
    }
    inQueue_.clear();
    outQueue_.clear();
    emu_->ResetLine();
}

void TEmuServer::ReadLine() {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(lineFd_, buf, sizeof buf);
        if (n > 0) {
            ByteString bytes(buf, static_cast<size_t>(n));
            if (options_.Pace) {
                // Bytes that find the line idle start their schedule now; each is in one byte
                // time after the one before it.
                if (inQueue_.empty()) inFreeAt_ = std::max(inFreeAt_, EmuClock::now()) + ByteTime();
                inQueue_ += bytes;
            } else {
                PollHostSpeed();
                emu_->Feed(bytes);
            }
            continue;
        }
        if (n == 0 && !lineIsPty_) {
            emu_->Log("host disconnected");
            CloseLine();
        }
        // EAGAIN, or a pseudo-terminal without a host (EIO): nothing more to read now.
        return;
    }
}

// With pacing, every byte has an absolute deadline: the k-th byte of a run is due k byte times after
// the run began (an answer begins when the device has it ready, or when the line is free). A loop that
// wakes late sends or takes every byte whose time has come at once, so a loaded machine does not make
// the line slower than its speed; no byte ever goes before its time.
void TEmuServer::PumpInput(EmuTime now) {
    if (!options_.Pace || inQueue_.empty()) return;
    const auto byteTime = ByteTime();
    PollHostSpeed();
    size_t due = 0;
    while (due < inQueue_.size() && inFreeAt_ <= now) {
        ++due;
        if (due < inQueue_.size()) inFreeAt_ += byteTime;
    }
    if (due == 0) return;
    emu_->Feed(inQueue_.substr(0, due));
    inQueue_.erase(0, due);
}

void TEmuServer::PumpOutput(EmuTime now) {
    // Whether the host still listens at the device's speed is judged when the bytes go out.
    if (emu_->NextOutputTime()) PollHostSpeed();
    if (options_.Pace) {
        const auto byteTime = ByteTime();
        // Bytes a full line left behind stay first in the queue, written as soon as it takes them.
        for (;;) {
            auto due = emu_->NextOutputTime();
            if (!due || *due > now) break;
            outFreeAt_ = std::max(outFreeAt_, *due);
            if (outFreeAt_ > now) break;
            ByteString byte = emu_->Take(1);  // empty: lost to a host at another speed
            outQueue_ += byte;
            outFreeAt_ += byteTime;
        }
    } else {
        outQueue_ += emu_->Take();
    }
    while (!outQueue_.empty()) {
        ssize_t n = lineIsPty_ ? ::write(lineFd_, outQueue_.data(), outQueue_.size())
                               : ::send(lineFd_, outQueue_.data(), outQueue_.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
                emu_->Log("host disconnected");
                CloseLine();
            }
            return;
        }
        outQueue_.erase(0, static_cast<size_t>(n));
    }
}

void TEmuServer::AcceptTcp() {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (lineFd_ >= 0) {
        // A serial line has one holder: the newcomer is reset at once (no FIN after which its
        // first frame would vanish unanswered), so it knows before it sends anything.
        emu_->Log("another client is connected: new connection refused");
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    lineFd_ = fd;
    lineIsPty_ = false;
    emu_->ResetLine();
    emu_->Log("host connected");
}

void TEmuServer::AcceptControl() {
    int fd = ::accept4(controlFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) controlClients_.push_back(TControlClient{fd, {}});
}

bool TEmuServer::ServeControl(TControlClient& client) {
    char buf[1024];
    for (;;) {
        ssize_t n = ::read(client.Fd, buf, sizeof buf);
        if (n == 0) return false;
        if (n < 0) break;
        client.Buffer.append(buf, static_cast<size_t>(n));
    }
    size_t nl;
    while ((nl = client.Buffer.find('\n')) != std::string::npos) {
        std::string line = client.Buffer.substr(0, nl);
        client.Buffer.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string reply = emu_->Control(line) + "\n";
        size_t done = 0;
        while (done < reply.size()) {
            ssize_t w = ::send(client.Fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else if (w < 0 && errno == EAGAIN) {
                pollfd p{client.Fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return false;
            }
        }
    }
    return true;
}

void TEmuServer::MaybeSave(bool force) {
    if (options_.StatePath.empty() || !emu_->Dirty()) return;
    auto now = EmuClock::now();
    if (!force && now - lastSave_ < std::chrono::milliseconds(options_.SaveIntervalMs)) return;
    lastSave_ = now;
    emu_->Control("save");
}

// The descriptors of one wait: slot 0 is the wake pipe, then the line, the TCP listener and the control
// socket when there are any (slot 0 in their place means absent), then the control clients in order.
struct TEmuServer::TPollSet {
    std::vector<pollfd> Fds;
    size_t Line = 0, Listen = 0, Control = 0, Clients = 0;

    size_t Add(int fd, short events) {
        Fds.push_back({fd, events, 0});
        return Fds.size() - 1;
    }
    short Ready(size_t slot) const { return slot ? Fds[slot].revents : 0; }
    // Waits until a descriptor is ready or wakeAt comes, at most a second; ppoll's result.
    int Wait(std::optional<EmuTime> wakeAt) {
        timespec ts{1, 0};
        if (wakeAt) {
            auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*wakeAt - EmuClock::now());
            if (wait.count() < 0) wait = std::chrono::nanoseconds(0);
            if (wait < std::chrono::seconds(1)) {
                ts.tv_sec = 0;
                ts.tv_nsec = static_cast<long>(wait.count());
            }
        }
        return ::ppoll(Fds.data(), Fds.size(), &ts, nullptr);
    }
};

void TEmuServer::ServeDue(EmuTime now) {
    if (lineFd_ >= 0) {
        PumpInput(now);
        PumpOutput(now);
    } else {
        emu_->Take();  // nobody to hear it
    }
    MaybeSave(false);
}

std::optional<EmuTime> TEmuServer::WakeAt() const {
    std::optional<EmuTime> wakeAt;
    auto consider = [&wakeAt](EmuTime t) {
        if (!wakeAt || t < *wakeAt) wakeAt = t;
    };
    if (auto due = emu_->NextOutputTime()) consider(options_.Pace ? std::max(*due, outFreeAt_) : *due);
    if (options_.Pace && !inQueue_.empty()) consider(inFreeAt_);
    if (!options_.StatePath.empty() && emu_->Dirty())
        consider(lastSave_ + std::chrono::milliseconds(options_.SaveIntervalMs));
    return wakeAt;
}

TEmuServer::TPollSet TEmuServer::WatchedDescriptors() const {
    TPollSet set;
    set.Add(wake_[0], POLLIN);
    if (lineFd_ >= 0) {
        short events = POLLIN;
        if (!outQueue_.empty()) events |= POLLOUT;  // written as soon as the line takes it
        set.Line = set.Add(lineFd_, events);
    }
    if (listenFd_ >= 0) set.Listen = set.Add(listenFd_, POLLIN);
    if (controlFd_ >= 0) set.Control = set.Add(controlFd_, POLLIN);
    set.Clients = set.Fds.size();
    for (const auto& c : controlClients_) set.Add(c.Fd, POLLIN);
    return set;
}

void TEmuServer::ServeReady(const TPollSet& set) {
    if (set.Fds[0].revents) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
    }
    if (short ev = set.Ready(set.Line); ev & (POLLIN | POLLHUP | POLLERR)) {
        if (lineIsPty_ && !(ev & POLLIN)) {
            // No host on the pseudo-terminal: wait instead of spinning on the hang-up.
            ::poll(nullptr, 0, 20);
        } else {
            ReadLine();
        }
    }
    if (set.Ready(set.Listen) & POLLIN) AcceptTcp();
    for (size_t i = set.Fds.size() - set.Clients; i-- > 0;) {
        if (!set.Fds[set.Clients + i].revents) continue;
        if (!ServeControl(controlClients_[i])) {
            ::close(controlClients_[i].Fd);
            controlClients_.erase(controlClients_.begin() + static_cast<long>(i));
        }
    }
    if (set.Ready(set.Control) & POLLIN) AcceptControl();
}

void TEmuServer::Run() {
    while (!stop_.load()) {
        ServeDue(EmuClock::now());
        TPollSet set = WatchedDescriptors();
        if (set.Wait(WakeAt()) < 0) {
            if (errno == EINTR) continue;
            emu_->Log(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        ServeReady(set);
    }
    MaybeSave(true);
}

}  // namespace cronal::emu

// The serial port's line on a raw TCP serial server.
#include "driver/connections/SerialTcpChannel.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/Errors.h"
#include "common/FileWrite.h"
#include "common/LogFile.h"
#include "driver/connections/SerialPort.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

// A TCP serial server that refuses, resets or cannot be reached: no link (-1), with the port named.
bool IsNoLinkSocketError(int error) {
    // The errors that mean the server refused, dropped or never answered. Open uses them to pick
    // its exception after every address fails, and IsConnectionLost uses them for errors during a
    // session, so both cases report the same kind of no-link error.
    return error == ECONNREFUSED || error == ECONNRESET || error == EPIPE || error == ENOTCONN ||
           error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH || error == ECONNABORTED;
}

}  // namespace

bool TTcpChannel::IsNetworkName(const std::string& portName) { return portName.rfind(Prefix, 0) == 0; }

// Parses host and service, resolves both, then tries each resolved address in turn with a
// non-blocking connect. The first address that connects gives the returned descriptor, and a
// failure of every address throws.
int TTcpChannel::Open(const std::string& portName, ISerialWaiter& waiter) {
    // tcp://host:port, the host may be a bracketed IPv6 address.
    std::string rest = portName.substr(std::strlen(Prefix));
    std::string host, service;
    // Bracketed form: for "[::1]:4001" close is 4, so host is "::1" and service is "4001". A
    // bracket with no "]:" after it leaves both empty, and the name is rejected below.
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') {
            host = rest.substr(1, close - 1);
            service = rest.substr(close + 2);
        }
    } else {
        // The last colon separates the port, so "host:4001" gives host "host" and service "4001".
        size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            service = rest.substr(colon + 1);
        }
    }
    while (!service.empty() && service.back() == '/') service.pop_back();
    if (host.empty() || service.empty())
        throw ESerialPortException(SerialOpenErrorText(portName, "нужно имя вида tcp://узел:порт"));

    // AF_UNSPEC lets the resolver return both IPv4 and IPv6 addresses, and SOCK_STREAM keeps only
    // TCP entries.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // getaddrinfo reports its own error codes rather than errno, which is why gai_strerror is used
    // for the log.
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        Logger().Debug("getaddrinfo " + portName + ": " + gai_strerror(rc));
        throw ESerialPortException(
            SerialOpenErrorText(portName, "узел \"" + host + "\" или порт \"" + service + "\" не найден"));
    }
    // The guard frees the address list on every exit, including the throws after the loop.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, &::freeaddrinfo);

    // Only the error of the last address tried is kept, and it decides which exception is thrown.
    int lastError = 0;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        // Closed at every attempt that fails, kept by the one that connects.
        TFileDescriptor fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
        if (!fd) {
            lastError = errno;
            continue;
        }
        // A non-blocking connect normally returns EINPROGRESS. An immediate success also goes on
        // to the POLLOUT wait, which is then ready at once.
        if (::connect(fd.Get(), ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastError = errno;
            continue;
        }
        // Wait for the connection, still answering CancelIO.
        const TSerialTime until = TSerialClock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
        // If WaitPort returns false, the attempt counts as ETIMEDOUT.
        const bool connected = waiter.WaitPort(fd.Get(), POLLOUT, &until);
        int soError = ETIMEDOUT;
        if (connected) {
            socklen_t len = sizeof(soError);
            // SO_ERROR holds the outcome of the asynchronous connect, and 0 means the connection
            // is made.
            if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
        }
        if (soError != 0) {
            lastError = soError;
            continue;
        }
        // TCP_NODELAY sends short protocol writes at once instead of holding them back to combine
        // them. A failure of this call is ignored.
        int one = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Ownership of the descriptor passes to the caller, which closes it with Close.
        return fd.Release();
    }
    Logger().Debug("connect " + portName + ": " + std::strerror(lastError));
    // A refusal gets its own text, other no-link errors share one text, and any other error throws
    // ESerialPortException with its strerror text.
    if (lastError == ECONNREFUSED)
        throw EDriverError(ResultNoLink,
                           SerialOpenErrorText(portName, "соединение отклонено (сервер не запущен или занят)"));
    if (IsNoLinkSocketError(lastError))
        throw EDriverError(ResultNoLink, SerialOpenErrorText(portName, "сервер не отвечает"));
    throw ESerialPortException(SerialOpenErrorText(portName, std::strerror(lastError)));
}

void TTcpChannel::Close(int fd, const std::string&) { ::close(fd); }

void TTcpChannel::SetModemLine(int, const std::string& portName, TModemLine, bool, bool mustExist) {
    // A modem-line request that may be skipped does nothing, while one that must exist throws
    // EOPNOTSUPP.
    if (!mustExist) return;
    throw EOSError(EOPNOTSUPP, "Линии DTR и RTS недоступны на порту \"" + portName + "\"");
}

ssize_t TTcpChannel::Receive(int fd, char* buffer, size_t count) {
    // With MSG_DONTWAIT, an empty socket returns -1 with EAGAIN instead of blocking, and a return
    // of 0 means the server closed the connection.
    return ::recv(fd, buffer, count, MSG_DONTWAIT);
}

ssize_t TTcpChannel::Send(int fd, const char* data, size_t count) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE, and
    // EPIPE is in the no-link set.
    return ::send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool TTcpChannel::IsConnectionLost(int error) const { return IsNoLinkSocketError(error); }

void TTcpChannel::Purge(int fd) {
    // A socket cannot take back what it sent; what has arrived is read and dropped.
    char scratch[1024];
    // The loop stops when recv returns 0 (the peer closed) or -1 (nothing left, EAGAIN), so only
    // bytes that have already arrived are dropped.
    while (::recv(fd, scratch, sizeof(scratch), MSG_DONTWAIT) > 0) {
    }
}

}  // namespace cronal

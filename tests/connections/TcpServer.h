// A one-client TCP server on a free loopback port, standing in for a raw TCP serial server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace cronal::test {

// Holds one listening socket and at most one accepted client, with -1 marking either as absent;
// copying is deleted so two objects never close the same descriptors.
class TcpServer {
public:
    // Binding to port 0 lets the kernel pick a free loopback port, and getsockname then reads back
    // the one chosen, so Port and PortName are known once the constructor returns; a failed bind
    // or listen aborts the process instead of throwing.
    TcpServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) std::abort();
        if (::listen(listener_, 4) != 0) std::abort();
        socklen_t len = sizeof(addr);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~TcpServer() {
        CloseClient();
        if (listener_ >= 0) ::close(listener_);
    }
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    int Port() const { return port_; }
    std::string PortName() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

    // Takes the client that connected (the port connects when it opens).
    bool Accept(int timeoutMs = 2000) {
        // Waits up to timeoutMs for a pending connection and returns false on a time-out or a poll
        // error, so accept is only reached when it will not block.
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        client_ = ::accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }
    void CloseClient() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }
    // Drops the client with a reset instead of an orderly close.
    void ResetClient() {
        if (client_ < 0) return;
        // A linger of on with time 0 makes close send a reset and drop unsent bytes, so the peer
        // sees a broken connection rather than end of stream.
        linger reset{1, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        CloseClient();
    }
    // MSG_NOSIGNAL makes a send to a peer that has gone return an error instead of raising SIGPIPE
    // in the test process.
    void Send(const std::string& bytes) const { ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    std::string Receive(size_t count, int timeoutMs = 2000) const {
        std::string data;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // One deadline covers the whole call, and the time left is recomputed each round, so bytes
        // that trickle in do not extend it; for example, with count 10 and only 4 bytes ever sent,
        // it returns those 4 after about 2000 ms; end of stream or an error ends it early with
        // what has come.
        while (data.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now()).count();
            pollfd p{client_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
            char buf[1024];
            // Never asks for more than is still missing, so bytes beyond count stay queued for the
            // next Receive.
            ssize_t rc = ::recv(client_, buf, std::min(sizeof(buf), count - data.size()), 0);
            if (rc <= 0) break;
            data.append(buf, size_t(rc));
        }
        return data;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
};

}  // namespace cronal::test

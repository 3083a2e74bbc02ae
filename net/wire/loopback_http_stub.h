// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one request per connection, answered by a
// handler, every request kept for inspection. Serves at most 64 connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VlmNET::test_support {

// Plays the server side of simple HTTP exchanges over a real socket, with one background thread
// that accepts, reads, answers and closes each connection in turn. The constructor has the socket
// listening before it starts the thread, so a client may connect as soon as the object exists. The
// handler runs on that thread, while the stored requests are shared with the test's thread under a
// mutex. Destruction shuts the listening socket down to end a waiting accept, then joins the
// thread.
struct StubRequest {
    std::string method, path, head, body;
};

class LoopbackHttpStub {
public:
    using Handler = std::function<std::string(const StubRequest&)>;  // the answer body

    explicit LoopbackHttpStub(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        // The bind asked for port 0, so the system's choice is known only after getsockname has
        // filled the address in.
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 16);
        // Started in the constructor body, when every member is already initialised, including the
        // mutex and list declared after the thread.
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpStub() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Returns a copy taken under the lock, so the caller can inspect it while the server keeps
    // adding requests.
    std::vector<StubRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    void Serve() {
        for (int served = 0; served < 64; ++served) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            StubRequest request = Read(c);
            // Called without the lock, so a handler may itself call requests(); the current
            // request is not in that list yet.
            const std::string body = handler_(request);
            {
                std::lock_guard guard(lock_);
                // Stored before the reply is sent, so a client that has its answer will find its
                // request in the list.
                requests_.push_back(request);
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    // Collects bytes until the head and the announced body are in, the peer closes, or about 1 MiB
    // has arrived. Without a complete head the result is an empty request, which is still handled
    // and recorded.
    static StubRequest Read(int c) {
        std::string data;
        char chunk[4096];
        size_t headEnd = std::string::npos;
        size_t expected = 0;
        while (data.size() < (1 << 20)) {
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            data.append(chunk, static_cast<size_t>(n));
            // The search covers everything received so far, because the blank line may be split
            // between two reads.
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                const size_t at = Lower(data.substr(0, headEnd)).find("content-length:");
                // The name with its colon is 15 characters long, and stoul skips the blanks before
                // the number. Lowercasing keeps the length, so the offset also fits the original
                // data.
                if (at != std::string::npos) expected = std::stoul(data.substr(at + 15));
            }
            // With the head ending at 60 and a length of 5, reading stops at 69 bytes; with no
            // length header it stops at 64.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + expected) break;
        }
        StubRequest r;
        if (headEnd == std::string::npos) return r;
        r.head = data.substr(0, headEnd);
        r.body = data.substr(headEnd + 4);
        const size_t space = r.head.find(' ');
        r.method = r.head.substr(0, space);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so 6 - 3 - 1 = 2 characters from
        // position 4 give "/a".
        r.path = r.head.substr(space + 1, r.head.find(' ', space + 1) - space - 1);
        return r;
    }

    static std::string Lower(std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<StubRequest> requests_;
};

}  // namespace VlmNET::test_support

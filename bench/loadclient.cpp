#include "loadclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace bench {
namespace {

std::string requestFor(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
}

// The status of an answer that begins with "HTTP/1.x NNN", or 0.
int statusOf(const char* head, std::size_t size) {
    if (size < 12 || std::memcmp(head, "HTTP/1.", 7) != 0)
        return 0;
    return (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
}

int connectFrom(const sockaddr_in& source, const sockaddr_in& server, bool blocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    // The port is picked at connect, by the whole address pair, so a source address has as
    // many connections as it likes.
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 &&
         errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

sockaddr_in endpoint(const char* address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

RequestFlood::RequestFlood(std::vector<sockaddr_in> sources, int connectionsPerSource,
                           sockaddr_in server, std::vector<std::string> paths, int threads)
    : sources_(std::move(sources)), perSource_(connectionsPerSource), server_(server),
      threads_(threads) {
    for (const std::string& p : paths)
        requests_.push_back(requestFor(p));
}

RequestFlood::~RequestFlood() {
    stop();
}

void RequestFlood::start() {
    stopping_ = false;
    for (int t = 0; t < threads_; ++t)
        running_.emplace_back([this, t] { run(t); });
}

void RequestFlood::stop() {
    stopping_ = true;
    for (std::thread& t : running_)
        t.join();
    running_.clear();
}

void RequestFlood::resetCounts() {
    answered_ = 0;
    refused_ = 0;
    failed_ = 0;
}

void RequestFlood::run(int thread) {
    struct Connection {
        int fd = -1;
        std::size_t source = 0;
        std::size_t next = 0; // the next request of the round
        std::size_t request = 0;
        bool sent = false;
        int status = -1; // -1: no byte of the answer yet
    };
    const int epoll = ::epoll_create1(0);
    // Every connection of the flood is numbered across the threads, so each thread takes its
    // share of each source.
    std::vector<Connection> connections;
    int number = 0;
    for (std::size_t s = 0; s < sources_.size(); ++s) {
        for (int i = 0; i < perSource_; ++i, ++number) {
            if (number % threads_ == thread)
                connections.push_back({-1, s, std::size_t(number), 0, false, -1});
        }
    }

    auto open = [&](std::size_t k) {
        Connection& c = connections[k];
        c.request = c.next++ % requests_.size();
        c.sent = false;
        c.status = -1;
        c.fd = connectFrom(sources_[c.source], server_, false);
        if (c.fd < 0) {
            ++failed_;
            return false;
        }
        epoll_event e{};
        e.events = EPOLLOUT | EPOLLIN;
        e.data.u64 = k;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &e);
        return true;
    };
    auto finish = [&](std::size_t k, bool complete) {
        Connection& c = connections[k];
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
        if (!complete || c.status <= 0)
            ++failed_;
        else if (c.status == 200)
            ++answered_;
        else if (c.status == 429)
            ++refused_;
        else
            ++failed_;
    };

    std::vector<std::size_t> waiting; // connections that could not open, tried again soon
    for (std::size_t k = 0; k < connections.size(); ++k) {
        if (!open(k))
            waiting.push_back(k);
    }
    static thread_local char buffer[256 * 1024];
    epoll_event events[256];
    while (!stopping_) {
        const int n = ::epoll_wait(epoll, events, 256, 10);
        for (int i = 0; i < n; ++i) {
            const std::size_t k = events[i].data.u64;
            Connection& c = connections[k];
            if (c.fd < 0)
                continue;
            bool over = false;
            bool complete = false;
            if (!c.sent && (events[i].events & EPOLLOUT)) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                const std::string& r = requests_[c.request];
                if (error != 0 ||
                    ::send(c.fd, r.data(), r.size(), MSG_NOSIGNAL) != ssize_t(r.size())) {
                    over = true;
                } else {
                    c.sent = true;
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.u64 = k;
                    ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &e);
                }
            }
            if (!over && c.sent && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                for (;;) {
                    const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
                    if (got > 0) {
                        if (c.status < 0)
                            c.status = statusOf(buffer, std::size_t(got));
                        continue;
                    }
                    if (got == 0) {
                        over = complete = true;
                    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                        over = true;
                    }
                    break;
                }
            } else if (!over && (events[i].events & (EPOLLHUP | EPOLLERR))) {
                over = true;
            }
            if (over) {
                finish(k, complete);
                if (!stopping_ && !open(k))
                    waiting.push_back(k);
            }
        }
        // Sources out of ports or refused connections try again on the next round.
        std::vector<std::size_t> retry;
        retry.swap(waiting);
        for (std::size_t k : retry) {
            if (!stopping_ && !open(k))
                waiting.push_back(k);
        }
    }
    for (Connection& c : connections) {
        if (c.fd >= 0)
            ::close(c.fd);
    }
    ::close(epoll);
}

Fetched fetch(const sockaddr_in& source, const sockaddr_in& server, const std::string& path,
              int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    Fetched out;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    const int fd = connectFrom(source, server, false);
    if (fd < 0)
        return out;
    auto wait = [&](short events) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, int(left)) == 1;
    };
    const std::string request = requestFor(path);
    bool ok = wait(POLLOUT);
    int error = 0;
    socklen_t size = sizeof error;
    ok = ok && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
         ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    std::string answer;
    char buffer[64 * 1024];
    bool complete = false;
    while (ok && wait(POLLIN)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            answer.append(buffer, std::size_t(got));
        } else if (got == 0) {
            complete = true;
            break;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            break;
        }
    }
    ::close(fd);
    out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (complete) {
        out.status = statusOf(answer.data(), answer.size());
        const std::size_t end = answer.find("\r\n\r\n");
        if (end != std::string::npos)
            out.body = answer.substr(end + 4);
    }
    return out;
}

} // namespace bench

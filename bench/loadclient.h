// HTTP clients for the server benchmarks, on plain sockets so the client's own cost stays small
// and out of any event loop the benchmark runs.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace bench {

sockaddr_in endpoint(const char* address, int port);

// Connections that each ask one request after another, round the paths, as fast as answers
// come: connect from its source, send, read the whole answer, close, again. Each answer's
// status is counted. Runs on threads of its own from start() until stop().
class RequestFlood {
public:
    RequestFlood(std::vector<sockaddr_in> sources, int connectionsPerSource, sockaddr_in server,
                 std::vector<std::string> paths, int threads = 2);
    ~RequestFlood();
    void start();
    void stop();

    long answered() const { return answered_; } // 200
    long refused() const { return refused_; }   // 429
    long failed() const { return failed_; }     // anything else, or no answer
    void resetCounts();

private:
    void run(int thread);

    std::vector<sockaddr_in> sources_;
    int perSource_;
    sockaddr_in server_;
    std::vector<std::string> requests_;
    int threads_;
    std::vector<std::thread> running_;
    std::atomic<bool> stopping_{false};
    std::atomic<long> answered_{0};
    std::atomic<long> refused_{0};
    std::atomic<long> failed_{0};
};

// One request from the source, waited for to its last byte: the status (0 for none within the
// time limit) and the milliseconds it took from the connect on.
struct Fetched {
    int status = 0;
    double ms = 0;
    std::string body;
};
Fetched fetch(const sockaddr_in& source, const sockaddr_in& server, const std::string& path,
              int timeoutMs = 10000);

} // namespace bench

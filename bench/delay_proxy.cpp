// A TCP proxy on loopback that holds every chunk of bytes for a fixed delay in each direction,
// as a network between the client and the server would: latency without a bandwidth cap.
//   vessora-bench-delay-proxy TARGET_PORT DELAY_MICROSECONDS PORT_FILE
// Listens on 127.0.0.1 on a port the kernel picks, written to PORT_FILE once it listens, and
// forwards each connection to 127.0.0.1:TARGET_PORT until it is killed.

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// The bytes read from one side, each chunk due on the other side at its time.
struct Pipe {
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> chunks;
    bool closed = false;
};

void noDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

/// Reads `from` into `pipe`, each chunk due `delay` after it arrived.
void readSide(int from, Pipe& pipe, std::chrono::microseconds delay) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t r = ::recv(from, buffer.data(), buffer.size(), 0);
        std::lock_guard lock(pipe.mutex);
        if (r <= 0) {
            pipe.closed = true;
            pipe.changed.notify_all();
            return;
        }
        pipe.chunks.push_back({Clock::now() + delay, {buffer.begin(), buffer.begin() + r}});
        pipe.changed.notify_all();
    }
}

/// Writes the chunks of `pipe` to `to`, each at its time; shuts `to` for writing at the end.
void writeSide(int to, Pipe& pipe) {
    std::unique_lock lock(pipe.mutex);
    for (;;) {
        pipe.changed.wait(lock, [&] { return pipe.closed || !pipe.chunks.empty(); });
        if (pipe.chunks.empty()) {
            ::shutdown(to, SHUT_WR);
            return;
        }
        const Clock::time_point due = pipe.chunks.front().due;
        if (Clock::now() < due) {
            lock.unlock();
            std::this_thread::sleep_until(due);
            lock.lock();
            continue;
        }
        std::vector<char> bytes = std::move(pipe.chunks.front().bytes);
        pipe.chunks.pop_front();
        lock.unlock();
        const bool sent = writeAll(to, bytes.data(), bytes.size());
        lock.lock();
        if (!sent) {
            ::shutdown(to, SHUT_RDWR);
            return;
        }
    }
}

void serve(int client, int targetPort, std::chrono::microseconds delay) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(targetPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    noDelay(client);
    noDelay(server);
    Pipe up;
    Pipe down;
    std::thread upReader(readSide, client, std::ref(up), delay);
    std::thread downReader(readSide, server, std::ref(down), delay);
    std::thread upWriter(writeSide, server, std::ref(up));
    writeSide(client, down);
    upWriter.join();
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    upReader.join();
    downReader.join();
    ::close(client);
    ::close(server);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TARGET_PORT DELAY_MICROSECONDS PORT_FILE\n", argv[0]);
        return 2;
    }
    const int targetPort = std::atoi(argv[1]);
    const std::chrono::microseconds delay(std::atol(argv[2]));
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        std::perror("delay proxy");
        return 1;
    }
    {
        const std::string tmp = std::string(argv[3]) + ".tmp";
        std::ofstream(tmp) << ntohs(at.sin_port) << '\n';
        std::rename(tmp.c_str(), argv[3]);
    }
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        std::thread(serve, client, targetPort, delay).detach();
    }
}

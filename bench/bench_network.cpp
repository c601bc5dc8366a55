// The data server's fan-out on loopback: 100,000 data lines to 1, 10 and 50 viewers, against the
// baseline of the same run: the same bytes written to one socket in line-sized writes. A variant
// adds one viewer that never reads to 10 readers: they must keep their rate while the stalled one's
// queue stays within its bound.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "network/ConnectionServer.h"

namespace {

constexpr int kLines = 100000;

const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        char buf[160];
        for (int i = 0; i < kLines; ++i) {
            std::snprintf(buf, sizeof buf,
                          "03/14/25 %02d:%02d:%02d %d.5000 %d.2500 9.1000 %d.0100 120.0000 \r\n",
                          i / 3600 % 24, i / 60 % 60, i % 60, 1000 + i % 500, i % 4, i);
            out.emplace_back(buf);
        }
        return out;
    }();
    return lines;
}

std::size_t TotalBytes() {
    std::size_t n = 0;
    for (const auto& l : Lines()) n += l.size();
    return n;
}

int Connect(int port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until `bytes` arrived or the peer closed; progress (if given) follows the count.
void Drain(int fd, std::size_t bytes, std::atomic<std::size_t>* progress = nullptr) {
    std::vector<char> buf(65536);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (progress) progress->store(got, std::memory_order_relaxed);
    }
    if (progress) progress->store(bytes, std::memory_order_relaxed);
}

void BM_OneSocketLineWrites(benchmark::State& state) {
    const std::size_t total = TotalBytes();
    for (auto _ : state) {
        // Loopback TCP as the viewers use, through a listener of our own.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        const int client = Connect(ntohs(a.sin_port));
        const int server = ::accept(listener, nullptr, nullptr);
        std::thread reader([&] { Drain(client, total); });
        for (const auto& l : Lines()) {
            std::size_t done = 0;
            while (done < l.size()) {
                const ssize_t n = ::write(server, l.data() + done, l.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
        }
        reader.join();
        for (int fd : {server, client, listener}) ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_OneSocketLineWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): viewers that read; range(1): viewers that never read.
void BM_ServerFanOut(benchmark::State& state) {
    const int readers = static_cast<int>(state.range(0));
    const int stalled = static_cast<int>(state.range(1));
    const std::size_t total = TotalBytes();
    std::uint64_t dropped = 0;
    for (auto _ : state) {
        network::ServerOptions o;
        o.bindAddress = "127.0.0.1";  // the default bound of 1 MiB per viewer
        network::ConnectionServer server(o, {}, {});
        server.Start();
        std::vector<int> fds;
        for (int i = 0; i < readers + stalled; ++i)
            fds.push_back(Connect(server.Port(), i >= readers ? 4096 : 0));
        while (server.ClientCount() < readers + stalled) std::this_thread::yield();
        std::vector<std::thread> threads;
        std::vector<std::atomic<std::size_t>> progress(static_cast<std::size_t>(readers));
        for (int i = 0; i < readers; ++i)
            threads.emplace_back([&, i, fd = fds[static_cast<std::size_t>(i)]] {
                Drain(fd, total, &progress[static_cast<std::size_t>(i)]);
            });
        // A live job comes far slower than loopback carries it: the producer stays at most 512 KiB
        // ahead of the slowest reader, as a job's own rate would keep it, so the readers' queues
        // stay within the bound while a viewer that never reads meets it and is dropped.
        std::size_t sent = 0;
        for (std::size_t k = 0; k < Lines().size(); ++k) {
            server.BroadcastLine(Lines()[k]);
            sent += Lines()[k].size();
            if (k % 256 != 255) continue;
            for (auto& p : progress)
                while (p.load(std::memory_order_relaxed) + 512 * 1024 < sent) std::this_thread::yield();
        }
        for (auto& t : threads) t.join();
        dropped += server.DroppedViewers();
        for (int fd : fds) ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["viewers"] = readers;
    state.counters["dropped"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ServerFanOut)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
BENCHMARK_MAIN();

#pragma once
// The simulator's connections, one thread each: finished threads are joined as new connections
// arrive, the rest when the service ends.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SessionThreads {
public:
    SessionThreads() = default;
    SessionThreads(const SessionThreads&) = delete;
    SessionThreads& operator=(const SessionThreads&) = delete;
    ~SessionThreads() { JoinAll(); }

    // Serves fd on a thread of its own and closes it when serve returns.
    void Start(int fd, std::function<void(int)> serve) {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
        auto session = std::make_unique<Session>();
        Session* s = session.get();
        s->thread = std::thread([fd, s, serve = std::move(serve)] {
            serve(fd);
            ::close(fd);
            s->done = true;
        });
        sessions_.push_back(std::move(session));
    }

    void JoinAll() {
        std::lock_guard lock(mutex_);
        for (auto& s : sessions_)
            if (s->thread.joinable()) s->thread.join();
        sessions_.clear();
    }

private:
    struct Session {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::mutex mutex_;
    std::vector<std::unique_ptr<Session>> sessions_;
};

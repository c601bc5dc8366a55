/*
 * Records each callback a driver makes on its handler: data, headers and comments go into one
 * ordered event list, errors go into their own list, and a stop sets a flag. One mutex guards all
 * three, and every change notifies one condition variable. A test thread blocked in WaitFor or
 * WaitStopped therefore re-checks its condition as soon as the driver thread adds something.
 * Readers get copies taken under the lock.
 */
#pragma once
// What a driver handed to its consumer, in order, with waits on conditions.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/DataHandler.h"

class InputRecorder : public IDataHandler {
public:
    struct Event {
        char kind;  // 'h' header, 'd' data, 'c' comment
        JobHeader header;
        Data data;
        std::string text;
    };
    void OnData(const Data* d) override { Add({'d', {}, *d, {}}); }
    void OnHeader(JobHeader* h) override { Add({'h', *h, {}, {}}); }
    void OnComment(const std::string& t) override { Add({'c', {}, {}, t}); }
    void OnStopped(bool byItself) override {
        std::lock_guard l(m_);
        // stopped_ stays -1 until the driver stops. After that, 1 means it stopped by itself and 0
        // means it did not, and WaitStopped accepts either.
        stopped_ = byItself ? 1 : 0;
        cv_.notify_all();
    }
    void OnError(const std::string& t) override {
        std::lock_guard l(m_);
        errors_.push_back(t);
        cv_.notify_all();
    }
    // Waits until pred holds for the events (up to seconds).
    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& pred, int seconds = 20) {
        std::unique_lock l(m_);
        // pred runs with m_ held, so it must read only the list it is given and never call Events,
        // Kinds or Errors, which would lock m_ again. The result is false if the seconds pass
        // without pred holding.
        return cv_.wait_for(l, std::chrono::seconds(seconds), [&] { return pred(events_); });
    }
    bool WaitCount(char kind, std::size_t n, int seconds = 20) {
        return WaitFor([&](const std::vector<Event>& ev) { return Count(ev, kind) >= n; }, seconds);
    }
    bool WaitStopped(int seconds = 20) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(seconds), [&] { return stopped_ >= 0; });
    }
    // Static, so it can run inside a WaitFor predicate on the locked list or on a copy returned by
    // Events.
    static std::size_t Count(const std::vector<Event>& ev, char kind) {
        std::size_t n = 0;
        for (const auto& e : ev) n += e.kind == kind;
        return n;
    }
    std::vector<Event> Events() {
        std::lock_guard l(m_);
        return events_;
    }
    std::string Kinds() {
        std::lock_guard l(m_);
        std::string k;
        for (const auto& e : events_) k += e.kind;
        return k;
    }
    std::vector<std::string> Errors() {
        std::lock_guard l(m_);
        return errors_;
    }

private:
    void Add(Event e) {
        std::lock_guard l(m_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::vector<std::string> errors_;
    int stopped_ = -1;
};

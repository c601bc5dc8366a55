/*
 * Builds a whole document test bench: DocRig writes a loopback configuration into a temporary
 * home, starts an AppCore on it and connects a CTidemarkDoc to a storing view, a recording clock
 * and a recording data-server relay. The view's callbacks wake the Waiter, so tests block in
 * WaitStored or WaitPosted until the document's threads have stored records or posted a message.
 * UtcZone is DocRig's first member, so TZ is UTC before anything else is built. The free helpers
 * produce headers and UTC data lines, and LoggerPeer plays the logger end of a loopback
 * connection.
 */
#pragma once
// A document on a temporary home folder with a loopback configuration, a storing view that wakes
// waiters, a recording logger clock and a recording data-server relay.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppCore.h"
#include "app/AppTestSupport.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "jobdata/HeaderText.h"
#include "platform/ScriptedUiHost.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace docrig {

struct UtcZone {
    // Sets TZ for the whole process; tzset() makes the C time functions pick up the change at
    // once.
    UtcZone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

class RecordingClock : public ILoggerClock {
public:
    // Records each host asked for; the lock keeps Hosts() consistent while the document calls in.
    bool SetLoggerClock(const std::string& host) override {
        std::lock_guard l(m);
        hosts.push_back(host);
        return false;  // a failure must change nothing
    }
    std::vector<std::string> Hosts() {
        std::lock_guard l(m);
        return hosts;
    }
    std::mutex m;
    std::vector<std::string> hosts;
};

// Reports itself as running, counts headers atomically and keeps records, comments and applied
// settings under one mutex.
class RecordingServer : public IDataServerRelay {
public:
    bool IsRunning() const override { return true; }
    void RelayHeader(const JobHeader&) override { ++headers; }
    void RelayRecord(const Data& d) override {
        std::lock_guard l(m);
        records.push_back(d);
    }
    void RelayComment(const std::string& text) override {
        std::lock_guard l(m);
        comments.push_back(text);
    }
    // Only the new settings are kept; the old ones are ignored.
    void ApplySettings(const DataServerSettings&, const DataServerSettings& now) override {
        std::lock_guard l(m);
        applied.push_back(now);
    }
    std::vector<DataServerSettings> applied;
    std::mutex m;
    std::atomic<int> headers{0};
    std::vector<Data> records;
    std::vector<std::string> comments;
};

// Waits for conditions that the document's threads make true.
class Waiter {
public:
    // The lock is taken before notifying because For holds it while it checks done, so a
    // notification cannot fall between that check and the wait.
    void Notify() {
        std::lock_guard l(m_);
        cv_.notify_all();
    }
    // Returns whether done became true within the given seconds.
    bool For(const std::function<bool()>& done, int seconds = 30) {
        std::unique_lock l(m_);
        // A notification ends the wait between two looks early; the short slice also covers
        // changes made without one (posted messages).
        return test_support::WaitUntil(done, std::chrono::seconds(seconds),
                                       [&] { cv_.wait_for(l, std::chrono::milliseconds(20)); });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
};

struct DocRig {
    UtcZone zone;
    TempDir dir;
    platform::ScriptedUiHost ui{platform::MsgAnswer::Yes};
    std::unique_ptr<AppCore> app;
    RecordingClock clock;
    RecordingServer server;
    Waiter waiter;
    std::vector<std::pair<std::string, std::string>> filesStarted;
    std::mutex filesMutex;
    std::unique_ptr<CStoreView> view;
    std::unique_ptr<CTidemarkDoc> doc;

    // Only the home and program folders are created here; the other roots are left for AppCore to
    // deal with.
    explicit DocRig(const std::string& config = LoopbackDefaultConfig()) {
        const std::string home = dir.File("home");
        std::filesystem::create_directories(home);
        WriteFileBytes(home + "/Helmscope.config", config);
        InstallRoots roots;
        roots.programFolder = dir.File("bin");
        roots.systemDataFolder = dir.File("var-lib");
        roots.userDataHome = dir.File("data-home");
        roots.userConfigHome = dir.File("config-home");
        roots.homeOverride = home;
        std::filesystem::create_directories(roots.programFolder);
        app = std::make_unique<AppCore>(ui, roots);
        // The core is started before the document that is built on it.
        app->Start();
        view = std::make_unique<CStoreView>(
            CStoreView::Listener{.header = [this](const JobHeader&) { waiter.Notify(); },
                                 .record = [this](const Data&, std::size_t) { waiter.Notify(); },
                                 .comment = [this](const std::string&, int) { waiter.Notify(); },
                                 .filesStarted =
                                     [this](const std::string& j, const std::string& d) {
                                         std::lock_guard l(filesMutex);
                                         filesStarted.emplace_back(j, d);
                                     },
                                 .update = {}});
        doc = std::make_unique<CTidemarkDoc>(*app, &clock);
        doc->SetView(view.get());
        // The recording relay fills data-server slot 0.
        doc->SetDataServer(0, &server);
        doc->OnNewDocument();
    }
    // The document is destroyed first, while the view, relay, clock and core it points at still
    // exist.
    ~DocRig() { doc.reset(); }

    std::string DataFolder() const { return app->DataFolder(); }
    std::size_t Stored() const { return view->Records().Count(); }
    Data StoredAt(std::size_t i) const { return *view->Records().At(i); }
    // Counts at least n, not exactly n, so later records do not make the wait fail.
    bool WaitStored(std::size_t n, int seconds = 30) {
        return waiter.For([&] { return Stored() >= n; }, seconds);
    }
    // Looks through every message posted to the UI host for the given one.
    bool WaitPosted(int message, int seconds = 30) {
        return waiter.For(
            [&] {
                for (int m : ui.Posted())
                    if (m == message) return true;
                return false;
            },
            seconds);
    }
    // The sorted paths of the .csv files in the data folder; directory_iterator throws if that
    // folder is missing.
    std::vector<std::string> DataFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(DataFolder()))
            if (e.path().extension() == ".csv") out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A small logger-format header with three variables.
// Seconds since the epoch of a UTC calendar time.
inline std::int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads tm as UTC whatever TZ says; for example, Utc(2024, 1, 2, 0, 0, 5) is 5 s after
    // midnight on that day.
    return static_cast<std::int64_t>(timegm(&tm));
}

inline JobHeader ThreeVariableHeader() {
    JobHeader h;
    h.varCount = 3;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    h.names[2] = "Density";
    h.units[0] = "psi";
    h.units[1] = "bpm";
    h.units[2] = "ppg";
    // Variables 0 to 2 in order.
    for (int i = 0; i < 3; ++i) h.variableList[static_cast<std::size_t>(i)] = i;
    h.dialName = "Pressure";
    h.dialIndex = 0;
    h.serialNumber = "SN-7";
    h.firmwareVersion = "9.6a";
    h.fpgaVersion = "3.2";
    h.jobType = kJobPumping;
    return h;
}

// "MM/DD/YYYY HH:MM:SS.ff v v v" CR LF for a UTC calendar value.
inline std::string DataLine(std::int64_t time, const std::vector<double>& values, int hundredths = 0) {
    // For example, DataLine(Utc(2024, 1, 2, 0, 0, 5), {1.5}) gives "01/02/2024 00:00:05.00 1.50"
    // followed by CR LF.
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d.%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, hundredths);
    std::string line = buf;
    for (double v : values) {
        // Each value is added with a leading space and two decimals.
        std::snprintf(buf, sizeof buf, " %.2f", v);
        line += buf;
    }
    return line + "\r\n";
}

// A connected loopback peer that plays the logger: the document connects, the test writes.
struct LoggerPeer {
    LoopbackListener listener;
    int fd = -1;
    // Waits for the document to connect; fd stays negative if no connection comes in time.
    bool Accept() {
        fd = listener.Accept(10000);
        return fd >= 0;
    }
    bool Send(const std::string& text) { return SendAllBytes(fd, text); }
    void Close() {
        // Resetting fd to -1 makes a second Close, such as the one the destructor calls, do
        // nothing.
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~LoggerPeer() { Close(); }
};

}  // namespace docrig

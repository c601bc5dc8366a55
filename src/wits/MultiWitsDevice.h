#pragma once
// Up to four WITS0 sources over TCP presented as one logger stream: a synthetic job header, then
// at most one data line per tick of a 1-second timer, merging what every source sent since the
// last line. The ordinary logger-link driver reads it.
//
// Threads: one reader per source (connect is done by Open, on the caller's thread) cuts its bytes
// into frames and keeps, under the source's lock, the newest value of each mapped item and the
// newest date and time; the merge and the line run on the link driver's reader thread in Read.
// Keeping only the newest value per item is the bound of what waits between two lines (at most one
// entry per mapped item), and it is exactly what a merge of every queued frame would keep.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "link/Device.h"
#include "link/TcpDevice.h"
#include "platform/Event.h"
#include "platform/PeriodicTimer.h"
#include "wits/WitsField.h"
#include "wits/WitsFrame.h"
#include "wits/WitsItemSink.h"
#include "wits/WitsJobDate.h"

namespace wits {

class CMultiWitsDevice : public CDevice {
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 100000;
    static constexpr int kDataTimeoutMs = 100000;
    static constexpr int kTickMs = 1000;
    static constexpr int kMaxValues = 256;
    static constexpr int kReadBufferSize = 4096;
    static constexpr const char* kNoActiveSource = "There is no active input source";
    static constexpr const char* kNoData = "No data was received from any of the sources";
    static constexpr const char* kTimerFailed = "WaitForSingleObject on timer failed";

    // sources: the network sources in order (host, port and the mapping of each).
    explicit CMultiWitsDevice(std::vector<WitsLinkSettings> sources);
    ~CMultiWitsDevice() override;

    // Connects every source; when one fails, none stays connected and the error text lists each
    // failed source ("HOST:PORT - connection failed\r\n"), FailureCount() how many.
    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    int Read(void* buffer, int length) override;
    void Cancel(int code) override;

    // Sees every frame every source receives (not owned; set before Open).
    void SetItemSink(IWitsItemSink* sink) { sink_ = sink; }
    // Tests shorten the waits (milliseconds).
    void SetTimings(int tickMs, int dataTimeoutMs, int receiveTimeoutMs);

    int FailureCount() const { return failures_; }
    std::size_t SourceCount() const { return sources_.size(); }
    // The synthetic header built by Open.
    const std::string& HeaderText() const { return header_; }

private:
    struct Source {
        WitsLinkSettings settings;
        std::unique_ptr<CTcpDevice> device;
        std::unordered_map<WitsId, int> slotMap;  // witsId -> var number (read-only after Open)
        std::thread reader;
        std::atomic<bool> running{false};
        std::atomic<bool> stop{false};
        bool reported = false;  // merge thread only
        std::mutex m;           // guards what follows
        bool fresh = false;
        std::unordered_map<WitsId, double> values;
        std::optional<WitsDate> date;  // the newest date item (its text is gone with the frame)
        std::optional<WitsItemLine> time;
    };
    void BuildHeader();
    void ReaderMain(std::size_t index);
    void TakeFrame(Source& s, bool timeSource, const WitsFrameSplitter::Frame& lines);
    // Comment lines for sources whose reader ended since the last read ("" if none).
    std::string DisconnectNotices();
    std::string MergeLine();
    int HandOut(void* buffer, int length);
    int Fail(std::int32_t code, const char* text);
    void StopReaders();

    std::vector<std::unique_ptr<Source>> sources_;
    std::string header_;
    std::string out_;  // text being handed out
    std::size_t outPos_ = 0;
    bool open_ = false;
    int failures_ = 0;
    std::vector<double> values_;
    int largestVarNo_ = -1;
    platform::PeriodicTimer timer_;
    platform::Event arrived_{platform::Event::ResetMode::Auto};  // a frame came, or a reader ended
    platform::Event stopEvent_{platform::Event::ResetMode::Manual};
    std::atomic<int> running_{0};
    int counted_ = 0;
    IWitsItemSink* sink_ = nullptr;
    WitsJobDate jobDate_;  // the merge's (which dates start a job day; see WitsJobDate.h)
    int tickMs_ = kTickMs;
    int dataTimeoutMs_ = kDataTimeoutMs;
    int receiveTimeoutMs_ = kReceiveTimeoutMs;
};

}  // namespace wits

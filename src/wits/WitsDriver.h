#pragma once
// The serial WITS0 input driver: cuts the line into frames (WitsFrameSplitter), turns each frame
// into one data record and builds the job header from the mapping itself.
//
// Slots: the item of var number v fills value v (var 0 is the time slot, which a time item sets to
// HHMMSS as read); the header is TIME followed by the mapped items in mapping order (date and time
// items excluded). The header goes out with the first frame after a start or a reconfiguration and
// then at least every kHeaderIntervalMs.
//
// ApplySettings may come from any thread while frames arrive: it takes the mapping lock, under
// which the reader also decodes each line, and drops the frame in progress. The reader never
// holds the lock while it waits for the line, so a reconfiguration and Stop never wait on each
// other.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/TidemarkBaseDriver.h"
#include "wits/WitsBaseDriver.h"
#include "wits/WitsFrame.h"
#include "wits/WitsItemSink.h"

namespace wits {

class CWitsDriver : public CTidemarkBaseDriver, public CWitsBaseDriver {
public:
    static constexpr std::int64_t kHeaderIntervalMs = 60000;
    static constexpr int kLineSize = 1024;  // 1,023 bytes of a line are kept
    static constexpr double kDialMin = -2000.0;
    static constexpr double kDialMax = 20000.0;

    CWitsDriver(IDataHandler* handler, std::unique_ptr<CDevice> device, const WitsLinkSettings& source);
    ~CWitsDriver() override;

    // One line: 1 when it closed a frame (header when due and record queued), 0 otherwise, the
    // line reader's result below 0.
    int ReadItem() override;
    void ApplySettings(const WitsLinkSettings& source) override;
    void AddField(const WitsField& field) override;

    // The sink sees every frame received (not owned; set before Start).
    void SetItemSink(IWitsItemSink* sink) { sink_ = sink; }
    // Tests shorten the interval.
    void SetHeaderInterval(std::int64_t ms) { headerIntervalMs_ = ms; }
    JobHeader Header() const;

private:
    struct Entry {
        std::string name;
        std::string unit;
        int slot = 0;  // the value the item fills: its var number
        int record = 0;
        int item = 0;
    };
    void BuildHeader();  // under the lock
    void ResetRecord();  // under the lock
    void StampNow();
    void DecodeFrame(const std::vector<std::string>& lines);
    int CloseFrame();

    std::map<WitsId, Entry> idMap_;
    std::vector<WitsId> ids_;
    Data record_;
    JobHeader header_;
    JobHeader sentHeader_;
    bool headerChanged_ = true;
    std::int64_t headerIntervalMs_ = kHeaderIntervalMs;
    std::uint64_t lastHeaderTick_ = 0;  // 0: the next frame carries the header
    WitsFrameSplitter splitter_;
    std::vector<WitsFrameSplitter::Frame> frames_;
    IWitsItemSink* sink_ = nullptr;
    char line_[kLineSize];
};

}  // namespace wits

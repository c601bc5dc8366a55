#pragma once
// The serial WITS0 input driver: cuts the line into frames (WitsFrameSplitter), turns each frame
// into one data record and builds the job header from the mapping itself.
//
// Columns: column 0 is TIME, which a time item sets to HHMMSS as read. The mapped items follow in
// mapping order (date and time items excluded, an item mapped twice once, under its later name),
// and each item fills the column that the header gives its name: the k-th item column k. That is
// its var number + 1 as the WITS input sources dialog numbers them (0, 1, 2, ...), the numbering
// the network input uses too; var numbers in the mapping are not trusted beyond that, so that a
// mapping numbered otherwise (from 1, with gaps) cannot put values under another item's name.
// Names lose the characters that separate a header's names (WitsColumnName). The header goes out
// with the first frame after a start or a reconfiguration and then at least every
// kHeaderIntervalMs. A record's date is the frame's date item as WitsJobDate takes it (a garbled
// one keeps the job's date).
//
// The reader takes whatever the port has at once (up to kChunkSize bytes), cuts every frame it
// completes and decodes them under one hold of the mapping lock; item lines are read in place, not
// copied. ApplySettings may come from any thread while frames arrive: it takes the same lock and
// drops the frame in progress. The reader never holds the lock while it waits for the port, so a
// reconfiguration waits at most for one chunk's frames to be decoded, and Stop never waits for it.
//
// A chunk queues at most one record per frame it holds (kChunkSize / 6 at the very most) before
// the base driver hands them on under its own bound.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/TidemarkBaseDriver.h"
#include "wits/WitsBaseDriver.h"
#include "wits/WitsFrame.h"
#include "wits/WitsItemSink.h"
#include "wits/WitsJobDate.h"

namespace wits {

class CWitsDriver : public CTidemarkBaseDriver, public CWitsBaseDriver {
public:
    static constexpr std::int64_t kHeaderIntervalMs = 60000;
    static constexpr int kChunkSize = 16384;  // the most one read of the port asks for
    static constexpr int kPausePollMs = 50;   // how often a paused device is asked again
    static constexpr double kDialMin = -2000.0;
    static constexpr double kDialMax = 20000.0;

    CWitsDriver(IDataHandler* handler, std::unique_ptr<CDevice> device, const WitsLinkSettings& source);
    ~CWitsDriver() override;

    // What the port has: 1 when it completed a frame (header when due and the records queued), 0
    // otherwise; -1 at the end of the input or a failure of the device, -2 when stopped.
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
        int slot = -1;  // the column the item fills (-1: none, the date and time items)
        int record = 0;
        int item = 0;
    };
    void BuildHeader();  // under the lock
    void ResetRecord();  // under the lock
    static BrokenDownTime ClockNow();
    int ReadChunk();
    void DecodeFrame(const WitsFrameSplitter::Frame& lines);
    void CloseFrame();
    // The calendar value of the record's time (mktime's), reusing the last hour's.
    std::int64_t CalendarTime(BrokenDownTime& tm);

    std::map<WitsId, Entry> idMap_;
    // The slot of every identifier below kSlotTableSize (-1: not mapped), kept with idMap_: each
    // item line looks its slot up here instead of in the map.
    static constexpr std::size_t kSlotTableSize = 10000;
    std::vector<std::int16_t> slotById_ = std::vector<std::int16_t>(kSlotTableSize, -1);
    std::vector<WitsId> ids_;  // the mapped items in mapping order, each once
    int columns_ = 0;          // columns given to items so far (column 0 is TIME)
    Data record_;
    JobHeader header_;
    JobHeader sentHeader_;
    bool headerChanged_ = true;
    std::int64_t headerIntervalMs_ = kHeaderIntervalMs;
    std::uint64_t lastHeaderTick_ = 0;  // 0: the next frame carries the header
    WitsFrameSplitter splitter_{WitsFrameSplitter::LineEnd::kTrimWhiteSpace};
    std::vector<WitsFrameSplitter::Frame> frames_;
    BrokenDownTime frameStart_;  // when the frame in progress began to arrive
    IWitsItemSink* sink_ = nullptr;
    WitsJobDate jobDate_;  // the reader's (which dates start a job day; see WitsJobDate.h)
    struct HourCache {
        bool valid = false;
        BrokenDownTime tm;      // hour:00:00, normalised
        std::int64_t base = 0;  // its calendar value
    } hour_;
    char chunk_[kChunkSize];
};

}  // namespace wits

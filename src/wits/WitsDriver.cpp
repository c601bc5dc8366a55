/*
 * Reads WITS0 frames from a device, turns each into one data record and queues it together with a
 * job header built from the field mapping. ReadItem reads a chunk through ReadChunk and feeds it
 * to the splitter under the mapping lock. For each completed frame it runs DecodeFrame, then the
 * item sink, then CloseFrame. AddField assigns columns and fills the slot table that DecodeFrame
 * reads; ApplySettings clears that state, re-adds the fields and rebuilds the header with
 * BuildHeader. CalendarTime keeps one hour's calendar base so that most frames skip a full
 * conversion.
 */
#include "wits/WitsDriver.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "jobdata/HeaderText.h"
#include "link/LoggerProtocol.h"
#include "platform/Tick.h"

namespace wits {

CWitsDriver::CWitsDriver(IDataHandler* handler, std::unique_ptr<CDevice> device,
                         const WitsLinkSettings& source)
    : CTidemarkBaseDriver(handler, std::move(device)) {
    ApplySettings(source);
}

CWitsDriver::~CWitsDriver() {
    Stop();
}

void CWitsDriver::AddField(const WitsField& field) {
    std::lock_guard lock(mappingMutex_);
    const WitsId key = field.Id();
    const std::string name = WitsColumnName(field.name);
    if (const auto it = idMap_.find(key); it != idMap_.end()) {
        // Mapped again: the same column, under the later name.
        if (it->second.name != name) {
            // Only the name and unit change; the item keeps its slot, and clearing lastHeaderTick_
            // makes the next frame queue the header.
            it->second.name = name;
            it->second.unit = field.unit;
            lastHeaderTick_ = 0;
        }
        return;
    }
    const bool timeItem = field.item == 5 || field.item == 6;
    // Date and time items take no column; other items need a name and a free column, so columns_
    // stops at kMaxVariables - 1 and item columns stay within 1..kMaxVariables-1.
    if (!timeItem && (name.empty() || columns_ >= kMaxVariables - 1)) return;
    // The first value item gets column 1, the next column 2, and so on; column 0 stays TIME.
    const int slot = timeItem ? -1 : ++columns_;
    idMap_[key] = Entry{name, field.unit, slot, field.record, field.item};
    // Identifiers at or above kSlotTableSize are not in the table, so DecodeFrame finds them
    // through idMap_.
    if (key < kSlotTableSize) slotById_[key] = static_cast<std::int16_t>(slot);
    ids_.push_back(key);
    lastHeaderTick_ = 0;
}

void CWitsDriver::ApplySettings(const WitsLinkSettings& source) {
    std::lock_guard lock(mappingMutex_);
    idMap_.clear();
    // A slot of -1 means unmapped, so every identifier in the table is cleared.
    std::fill(slotById_.begin(), slotById_.end(), std::int16_t{-1});
    ids_.clear();
    columns_ = 0;
    header_ = JobHeader{};
    sentHeader_ = JobHeader{};
    // The frame in progress belonged to the old mapping: it is dropped.
    splitter_.Reset();
    ResetRecord();
    // ApplyFields takes the recursive mapping lock again and calls AddField, which refills idMap_,
    // slotById_ and ids_ from columns_ = 0.
    ApplyFields(source.fields);
    lastHeaderTick_ = 0;
    BuildHeader();
}

void CWitsDriver::ResetRecord() {
    record_ = Data{};
    record_.tm = ClockNow();
}

BrokenDownTime CWitsDriver::ClockNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    BrokenDownTime b;
    b.sec = tm.tm_sec;
    b.min = tm.tm_min;
    b.hour = tm.tm_hour;
    b.mday = tm.tm_mday;
    b.mon = tm.tm_mon;
    b.year = tm.tm_year;
    b.wday = tm.tm_wday;
    b.yday = tm.tm_yday;
    b.isdst = 0;
    return b;
}

void CWitsDriver::BuildHeader() {
    JobHeader h;
    h.names[0] = "TIME";
    h.units[0] = "secs";
    h.varCount = 1;
    for (const WitsId key : ids_) {
        if (h.varCount >= kMaxVariables) break;
        const auto it = idMap_.find(key);
        // Slots were given in ids_ order, so the entry whose slot equals the next column is the
        // next column; time items (slot -1) are skipped. For example, ids_ of date, A (slot 1) and
        // B (slot 2) gives TIME, A, B and varCount 3.
        if (it == idMap_.end() || it->second.slot != h.varCount) continue;
        h.names[static_cast<std::size_t>(h.varCount)] = it->second.name;
        h.units[static_cast<std::size_t>(h.varCount)] = it->second.unit;
        ++h.varCount;
    }
    for (int i = 0; i < h.varCount; ++i) h.variableList[static_cast<std::size_t>(i)] = i;
    h.dialIndex = 1;
    // With no item columns, the dial shows the placeholder name.
    h.dialName = h.varCount > 1 ? h.names[1].str() : std::string("No Data Available");
    h.dialMin = kDialMin;
    h.dialMax = kDialMax;
    // For each known variable name, knownIndex holds the column with that name; if two columns
    // match, the later one wins.
    for (int j = 0; j < h.varCount; ++j)
        for (int k = 0; k < kKnownVariableCount; ++k)
            if (h.names[static_cast<std::size_t>(j)].str() ==
                kKnownVariableNames[static_cast<std::size_t>(k)])
                h.knownIndex[static_cast<std::size_t>(k)] = j;
    h.headerText = FormatHeaderText(h);
    header_ = std::move(h);
    // Values are zeroed only here, so between rebuilds a column that a frame does not carry keeps
    // the last value a frame gave it.
    record_.count = header_.varCount;
    record_.values.fill(0.0);
    headerChanged_ = true;
}

JobHeader CWitsDriver::Header() const {
    std::lock_guard lock(mappingMutex_);
    return header_;
}

int CWitsDriver::ReadChunk() {
    CDevice& device = *Device();
    for (;;) {
        // Stop is checked both before and after the read, so a read cut short by stopping returns
        // -2 rather than a failure.
        if (IsStopping()) return -2;
        const int r = device.Read(chunk_, kChunkSize);
        if (r >= 1) return r;
        if (IsStopping()) return -2;
        // A paused device is waited for; a quiet serial line (a read time-out with nothing) is not
        // the end of the stream.
        if (r == -2 && device.GetState() == CDevice::kPaused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMs));
            continue;
        }
        // A read that returns nothing on a device that allows idle retries is tried again at once.
        if (r == 0 && device.CanRetryWhenIdle()) continue;
        return r == -2 ? -2 : -1;
    }
}

int CWitsDriver::ReadItem() {
    const int n = ReadChunk();
    if (n < 1) return n;
    // Every byte of the chunk arrived by now: a frame that begins in it began now.
    const BrokenDownTime now = ClockNow();
    std::lock_guard lock(mappingMutex_);
    // When a frame was already open before this chunk, the first frame completed here began in an
    // earlier chunk, at frameStart_.
    const bool wasInFrame = splitter_.InFrame();
    frames_.clear();
    splitter_.Feed(std::string_view(chunk_, static_cast<std::size_t>(n)), frames_);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        record_.tm = i == 0 && wasInFrame ? frameStart_ : now;
        record_.fraction = 0;
        DecodeFrame(frames_[i]);
        if (sink_) sink_->OnWitsFrame(0, frames_[i]);
        CloseFrame();
    }
    // The open frame is new if no frame was open before this chunk or if some frame completed in
    // it; otherwise the same frame goes on and keeps its earlier start.
    if (splitter_.InFrame() && (!wasInFrame || !frames_.empty())) frameStart_ = now;
    return frames_.empty() ? 0 : 1;
}

void CWitsDriver::DecodeFrame(const WitsFrameSplitter::Frame& lines) {
    std::optional<WitsDate> date;
    for (const std::string_view text : lines) {
        const WitsItemLine line = DecodeWitsItemLine(text);
        switch (line.kind) {
            case WitsItemLine::Kind::Ignored:
                break;
            case WitsItemLine::Kind::Date:
                date = WitsJobDate::Read(line);
                break;
            case WitsItemLine::Kind::Time:
                record_.tm.hour = line.hour;
                record_.tm.min = line.minute;
                record_.tm.sec = line.second;
                // The time is written as HHMMSS in a number, e.g. 13:05:09 gives 130509.
                record_.values[0] = line.hour * 10000.0 + line.minute * 100.0 + line.second;
                break;
            case WitsItemLine::Kind::Value: {
                int slot = -1;
                if (line.id < kSlotTableSize) {
                    slot = slotById_[line.id];
                } else {
                    const auto it = idMap_.find(line.id);
                    if (it == idMap_.end()) break;
                    slot = it->second.slot;
                }
                // A slot of 0 or -1 is skipped; that excludes unmapped ids and the date and time
                // items, which never fill value columns.
                if (slot > 0 && slot < kMaxVariables)
                    record_.values[static_cast<std::size_t>(slot)] = line.Value();
                break;
            }
        }
    }
    // The frame's date once its time is known: a garbled date does not start a new job day.
    jobDate_.Resolve(date ? &*date : nullptr, record_.tm);
}

void CWitsDriver::CloseFrame() {
    const std::uint64_t now = platform::TickCount64();
    // The header is queued when the mapping changed, when it was never sent, or when it is older
    // than headerIntervalMs_.
    if (headerChanged_ || lastHeaderTick_ == 0 ||
        now - lastHeaderTick_ > static_cast<std::uint64_t>(headerIntervalMs_)) {
        sentHeader_ = header_;
        QueueHeader(std::make_unique<JobHeader>(header_));
        // A tick of 0 would mean that the next frame must carry the header, so 0 is stored as 1.
        lastHeaderTick_ = now == 0 ? 1 : now;
        headerChanged_ = false;
    }
    BrokenDownTime tm = record_.tm;
    // CalendarTime works on a copy, so record_.tm keeps the fields as decoded.
    record_.time = CalendarTime(tm);
    record_.tm.isdst = 0;
    QueueData(record_);
}

std::int64_t CWitsDriver::CalendarTime(BrokenDownTime& tm) {
    // mktime costs more than the rest of a frame; within an hour that the clock runs through
    // evenly (no daylight-saving change) the value is the hour's plus minutes and seconds.
    const bool plain = tm.min >= 0 && tm.min <= 59 && tm.sec >= 0 && tm.sec <= 59;
    // Minutes or seconds outside 0..59 skip the cache and go through the full conversion.
    if (!plain) return LocalCalendarTime(tm);
    // Same date and hour as the cache: for example, 14:07:30 gives base + 7*60 + 30 = base + 450.
    if (hour_.valid && hour_.tm.year == tm.year && hour_.tm.mon == tm.mon && hour_.tm.mday == tm.mday &&
        hour_.tm.hour == tm.hour) {
        const int min = tm.min, sec = tm.sec;
        tm = hour_.tm;
        tm.min = min;
        tm.sec = sec;
        return hour_.base + min * 60 + sec;
    }
    HourCache c;
    c.tm = tm;
    c.tm.min = 0;
    c.tm.sec = 0;
    c.base = LocalCalendarTime(c.tm);
    BrokenDownTime last = tm;
    last.min = 59;
    last.sec = 59;
    const std::int64_t lastTime = LocalCalendarTime(last);
    // The cache is kept only if hh:59:59 lies exactly 3599 s after hh:00:00, the conversion left
    // the date and hour fields unchanged, and the daylight-saving flag is the same, so an hour
    // with a clock change is never cached.
    c.valid = lastTime - c.base == 3599 && c.tm.year == tm.year && c.tm.mon == tm.mon &&
              c.tm.mday == tm.mday && c.tm.hour == tm.hour && c.tm.min == 0 && last.hour == tm.hour &&
              last.isdst == c.tm.isdst;
    if (c.valid) hour_ = c;
    // Even when the cache is refilled, the record's own time gets the full conversion.
    return LocalCalendarTime(tm);
}

}  // namespace wits

#include "wits/WitsDriver.h"

#include <ctime>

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
    const auto it = idMap_.find(key);
    if (it == idMap_.end() || it->second.name != field.name) {
        idMap_[key] = Entry{field.name, field.unit, field.varNo, field.record, field.item};
        lastHeaderTick_ = 0;
    }
    if (ids_.size() < static_cast<std::size_t>(kMaxVariables)) ids_.push_back(key);
}

void CWitsDriver::ApplySettings(const WitsLinkSettings& source) {
    std::lock_guard lock(mappingMutex_);
    idMap_.clear();
    ids_.clear();
    header_ = JobHeader{};
    sentHeader_ = JobHeader{};
    // The frame in progress belonged to the old mapping: it is dropped.
    splitter_.Reset();
    ResetRecord();
    ApplyFields(source.fields);
    lastHeaderTick_ = 0;
    BuildHeader();
}

void CWitsDriver::ResetRecord() {
    record_ = Data{};
    StampNow();
}

void CWitsDriver::StampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    record_.tm.sec = tm.tm_sec;
    record_.tm.min = tm.tm_min;
    record_.tm.hour = tm.tm_hour;
    record_.tm.mday = tm.tm_mday;
    record_.tm.mon = tm.tm_mon;
    record_.tm.year = tm.tm_year;
    record_.tm.wday = tm.tm_wday;
    record_.tm.yday = tm.tm_yday;
    record_.tm.isdst = 0;
    record_.fraction = 0;
}

void CWitsDriver::BuildHeader() {
    JobHeader h;
    h.names[0] = "TIME";
    h.units[0] = "secs";
    h.varCount = 1;
    for (const WitsId key : ids_) {
        if (h.varCount >= kMaxVariables) break;
        const auto it = idMap_.find(key);
        if (it == idMap_.end() || it->second.item == 5 || it->second.item == 6) continue;
        h.names[static_cast<std::size_t>(h.varCount)] = it->second.name;
        h.units[static_cast<std::size_t>(h.varCount)] = it->second.unit;
        ++h.varCount;
    }
    for (int i = 0; i < h.varCount; ++i) h.variableList[static_cast<std::size_t>(i)] = i;
    h.dialIndex = 1;
    h.dialName = h.varCount > 1 ? h.names[1].str() : std::string("No Data Available");
    h.dialMin = kDialMin;
    h.dialMax = kDialMax;
    for (int j = 0; j < h.varCount; ++j)
        for (int k = 0; k < kKnownVariableCount; ++k)
            if (h.names[static_cast<std::size_t>(j)].str() ==
                kKnownVariableNames[static_cast<std::size_t>(k)])
                h.knownIndex[static_cast<std::size_t>(k)] = j;
    h.headerText = FormatHeaderText(h);
    header_ = std::move(h);
    record_.count = header_.varCount;
    record_.values.fill(0.0);
    headerChanged_ = true;
}

JobHeader CWitsDriver::Header() const {
    std::lock_guard lock(mappingMutex_);
    return header_;
}

int CWitsDriver::ReadItem() {
    bool terminated = false;
    int n = Reader().ReadLine(line_, kLineSize, &terminated);
    if (n < 0) return n;
    // A line the input ended in the middle of is no line.
    if (!terminated) return 0;
    while (n > 0 && (line_[n - 1] == ' ' || line_[n - 1] == '\t' || line_[n - 1] == '\r' ||
                     line_[n - 1] == '\n' || line_[n - 1] == '\v' || line_[n - 1] == '\f'))
        --n;
    if (n == 0) return 0;
    std::lock_guard lock(mappingMutex_);
    const bool wasInFrame = splitter_.InFrame();
    frames_.clear();
    splitter_.FeedLine(std::string_view(line_, static_cast<std::size_t>(n)), frames_);
    if (!wasInFrame && splitter_.InFrame()) StampNow();  // "&&": the frame's arrival time
    if (frames_.empty()) return 0;
    DecodeFrame(frames_.front());
    if (sink_) sink_->OnWitsFrame(0, frames_.front());
    return CloseFrame();
}

void CWitsDriver::DecodeFrame(const std::vector<std::string>& lines) {
    for (const std::string& text : lines) {
        const WitsItemLine line = DecodeWitsItemLine(text);
        switch (line.kind) {
            case WitsItemLine::Kind::Ignored:
                break;
            case WitsItemLine::Kind::Date:
                record_.tm.mday = line.day;
                record_.tm.mon = line.month;
                record_.tm.year = line.year;
                break;
            case WitsItemLine::Kind::Time:
                record_.tm.hour = line.hour;
                record_.tm.min = line.minute;
                record_.tm.sec = line.second;
                record_.values[0] = line.hour * 10000.0 + line.minute * 100.0 + line.second;
                break;
            case WitsItemLine::Kind::Value: {
                const auto it = idMap_.find(line.id);
                if (it == idMap_.end()) break;
                const int slot = it->second.slot;
                if (slot >= 0 && slot < kMaxVariables)
                    record_.values[static_cast<std::size_t>(slot)] = line.Value();
                break;
            }
        }
    }
}

int CWitsDriver::CloseFrame() {
    const std::uint64_t now = platform::TickCount64();
    if (headerChanged_ || lastHeaderTick_ == 0 ||
        now - lastHeaderTick_ > static_cast<std::uint64_t>(headerIntervalMs_)) {
        sentHeader_ = header_;
        QueueHeader(std::make_unique<JobHeader>(header_));
        lastHeaderTick_ = now == 0 ? 1 : now;
        headerChanged_ = false;
    }
    BrokenDownTime tm = record_.tm;
    record_.time = LocalCalendarTime(tm);
    record_.tm.isdst = 0;
    QueueData(record_);
    return 1;
}

}  // namespace wits

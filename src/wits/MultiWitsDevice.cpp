/*
 * Merges several WITS sources over TCP into one logger-style text stream. Open connects each
 * source on the caller's thread, builds a header naming the mapped columns, and starts a periodic
 * timer and one reader thread per source. Each reader cuts its bytes into frames and keeps, under
 * its source's lock, only the newest value of each mapped item. Read, on the consumer's thread,
 * hands out the header, then notices for ended readers, then at most one merged line per timer
 * tick. Close stops and joins the readers before it drops their devices, and the destructor calls
 * it.
 */
#include "wits/MultiWitsDevice.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace wits {

// Each Source sits behind a unique_ptr because it holds a mutex, atomics and a thread, which
// cannot be moved; the reader threads also rely on its address staying fixed.
CMultiWitsDevice::CMultiWitsDevice(std::vector<WitsLinkSettings> sources) : CDevice(DeviceOptions()) {
    for (WitsLinkSettings& s : sources) {
        auto src = std::make_unique<Source>();
        src->settings = std::move(s);
        sources_.push_back(std::move(src));
    }
}

CMultiWitsDevice::~CMultiWitsDevice() {
    Close();
}

void CMultiWitsDevice::SetTimings(int tickMs, int dataTimeoutMs, int receiveTimeoutMs) {
    tickMs_ = tickMs;
    dataTimeoutMs_ = dataTimeoutMs;
    receiveTimeoutMs_ = receiveTimeoutMs;
}

// All or nothing: a second Open while open returns true at once, and if any source fails to
// connect, every device is closed and dropped before the error is reported.
bool CMultiWitsDevice::Open(platform::ErrorRecord& out) {
    if (open_) return true;
    std::string failed;
    failures_ = 0;
    for (auto& s : sources_) {
        s->device = std::make_unique<CTcpDevice>(TcpOptions(s->settings.host, s->settings.port));
        s->device->SetConnectTimeout(kConnectTimeoutMs);
        s->device->SetReceiveTimeout(receiveTimeoutMs_);
        platform::ErrorRecord e;
        if (!s->device->Open(e)) {
            ++failures_;
            failed += s->device->Options().Describe() + " - connection failed\r\n";
        }
    }
    // With no sources the loop counted nothing, so one failure is set here to make the open fail.
    if (sources_.empty()) {
        failures_ = 1;
        failed = kNoActiveSource;
    }
    if (failures_ > 0) {
        for (auto& s : sources_) {
            if (s->device) s->device->Close();
            s->device.reset();
        }
        SetError(failures_, failed);
        out = GetError();
        return false;
    }
    // Slots start at zero, so a column whose item has not arrived yet is written as 0.
    values_.assign(kMaxValues, 0.0);
    BuildHeader();
    // The header is the first text Read hands out.
    out_ = header_;
    outPos_ = 0;
    // counted_ starts equal to the reader count, so DisconnectNotices stays silent until a reader
    // ends.
    counted_ = static_cast<int>(sources_.size());
    stopEvent_.Reset();
    timer_.Start(tickMs_, tickMs_);
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        Source& s = *sources_[i];
        s.stop = false;
        s.reported = false;
        s.running = true;
        // running_ is raised before each thread starts, so it cannot fall to zero while a later
        // reader is still being started.
        ++running_;
        s.reader = std::thread([this, i] { ReaderMain(i); });
    }
    open_ = true;
    state_ = kOpen;
    return true;
}

void CMultiWitsDevice::BuildHeader() {
    header_ =
        "# Stravik Job Data\n#\n# SerialNumber 0000000\n# JobType WITS\n"
        "# DialVariable Pressure Min 0 Max 15000\n# UnitList \n#";
    // -1 stands for no column; MergeLine then writes only the timestamp.
    largestVarNo_ = -1;
    for (auto& s : sources_) {
        s->slotMap.clear();
        for (const WitsField& f : s->settings.fields) {
            const std::string name = WitsColumnName(f.name);
            // Skipped fields get no slotMap entry, so TakeFrame drops their values as well.
            if (!f.enabled || name.empty() || f.varNo < 0 || f.varNo >= kMaxValues) continue;
            header_ += name + " ";
            s->slotMap[f.Id()] = f.varNo;
            largestVarNo_ = std::max<int>(largestVarNo_, f.varNo);
        }
    }
    // A header line shorter than three characters is no names line to the reader, which would take
    // the UnitList line before it for the names: with no column the line says so at full length.
    if (largestVarNo_ < 0) header_ += "  ";
    header_ += "\n";
}

void CMultiWitsDevice::ReaderMain(std::size_t index) {
    Source& s = *sources_[index];
    WitsFrameSplitter splitter;
    std::vector<WitsFrameSplitter::Frame> frames;
    char buffer[kReadBufferSize];
    while (!s.stop) {
        const int r = s.device->Read(buffer, kReadBufferSize - 1);
        if (r < 1) {
            // -2 is taken as a cancelled read and records no error, and neither does a read that
            // fails during a stop.
            if (!s.stop && r != -2) {
                const platform::ErrorRecord e = s.device->GetError();
                SetError(e.code, e.message);
            }
            break;
        }
        frames.clear();
        splitter.Feed(std::string_view(buffer, static_cast<std::size_t>(r)), frames);
        for (const auto& frame : frames) {
            // Only the first source supplies the date and time of the merged lines.
            TakeFrame(s, index == 0, frame);
            if (sink_) sink_->OnWitsFrame(static_cast<int>(index), frame);
        }
        // Wakes a Read that is waiting in WaitAny for data.
        if (!frames.empty()) arrived_.Set();
    }
    s.running = false;
    --running_;
    // Set on exit so a waiting Read notices the ended reader and reports it, or fails once none is
    // left.
    arrived_.Set();
}

void CMultiWitsDevice::TakeFrame(Source& s, bool timeSource, const WitsFrameSplitter::Frame& lines) {
    std::lock_guard lock(s.m);
    s.fresh = true;
    for (const std::string_view text : lines) {
        const WitsItemLine line = DecodeWitsItemLine(text);
        switch (line.kind) {
            case WitsItemLine::Kind::Ignored:
                break;
            case WitsItemLine::Kind::Date:
                if (timeSource) s.date = WitsJobDate::Read(line);
                break;
            case WitsItemLine::Kind::Time:
                if (timeSource) s.time = line;
                break;
            case WitsItemLine::Kind::Value:
                // A later frame overwrites an earlier value for the same item, so at most one
                // value per mapped item waits for the merge.
                if (s.slotMap.count(line.id)) s.values[line.id] = line.Value();
                break;
        }
    }
}

std::string CMultiWitsDevice::DisconnectNotices() {
    const int running = running_.load();
    // Runs only when the running count has changed since the last call.
    if (running == counted_) return {};
    counted_ = running;
    std::string out;
    for (auto& s : sources_) {
        if (s->running || s->reported) continue;
        s->reported = true;
        // "##": a comment line of the logger stream, shown to the user (a single "#" would be
        // taken for a header line and dropped).
        out += "##" + s->settings.host + " disconnected\n";
    }
    return out;
}

// The local clock gives the date, and the newest time item from the first source replaces the
// hour, minute and second.
std::string CMultiWitsDevice::MergeLine() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::optional<WitsDate> date;
    for (auto& s : sources_) {
        std::lock_guard lock(s->m);
        if (s->date) {
            date = s->date;
            s->date.reset();
        }
        if (s->time) {
            tm.tm_hour = s->time->hour;
            tm.tm_min = s->time->minute;
            tm.tm_sec = s->time->second;
            s->time.reset();
        }
        // Values go into the shared slots, which keep them for the following lines until the item
        // sends again; slotMap has every id here because TakeFrame stored mapped ids only.
        for (const auto& [id, value] : s->values) values_[static_cast<std::size_t>(s->slotMap[id])] = value;
        s->values.clear();
        s->fresh = false;
    }
    // The line's date once its time is known: a garbled date does not start a new job day.
    BrokenDownTime stamp{tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, 0, 0, 0};
    jobDate_.Resolve(date ? &*date : nullptr, stamp);
    tm.tm_year = stamp.year;
    tm.tm_mon = stamp.mon;
    tm.tm_mday = stamp.mday;
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S ", &tm);
    std::string line(buf, n);
    // Each slot up to the largest var number is written with six significant digits, for example
    // 1234567 as "1.23457e+06", each followed by a space.
    for (int v = 0; v <= largestVarNo_; ++v) {
        const auto r = std::to_chars(buf, buf + sizeof buf, values_[static_cast<std::size_t>(v)],
                                     std::chars_format::general, 6);
        line.append(buf, r.ptr);
        line += ' ';
    }
    line += '\n';
    return line;
}

int CMultiWitsDevice::HandOut(void* buffer, int length) {
    // A caller's buffer that is shorter than the pending text takes part of it; the next Read
    // continues from outPos_.
    const std::size_t n = std::min(out_.size() - outPos_, static_cast<std::size_t>(length));
    std::copy_n(out_.data() + outPos_, n, static_cast<char*>(buffer));
    outPos_ += n;
    bytesRead_ += n;
    return static_cast<int>(n);
}

int CMultiWitsDevice::Fail(std::int32_t code, const char* text) {
    SetError(code, text);
    return -1;
}

// The order of checks is stop, pending text, disconnect notices, all readers ended, waiting for
// fresh data, then the timer tick. A line is made only when some source has fresh data, and then
// only on a tick.
int CMultiWitsDevice::Read(void* buffer, int length) {
    if (!open_) return Fail(kInvalidHandleCode, "The device is not open");
    if (length < 1) return 0;
    for (;;) {
        if (stopEvent_.IsSet()) return -2;
        if (outPos_ < out_.size()) return HandOut(buffer, length);
        out_ = DisconnectNotices();
        outPos_ = 0;
        if (!out_.empty()) continue;
        if (running_ == 0) {
            Close();
            return Fail(0, kNoActiveSource);
        }
        bool fresh = false;
        for (auto& s : sources_) {
            std::lock_guard lock(s->m);
            fresh = fresh || s->fresh;
        }
        if (!fresh) {
            const int w = platform::Event::WaitAny({&stopEvent_, &arrived_}, dataTimeoutMs_);
            // No frame from any source within dataTimeoutMs_ ends the read with kNoData.
            if (w < 0) return Fail(1, kNoData);
            continue;  // stopped, a frame, or a reader ended: look again
        }
        const platform::PeriodicTimer::Result t = timer_.Wait();
        if (t == platform::PeriodicTimer::Result::Stopped) return -2;
        if (t != platform::PeriodicTimer::Result::Due) return Fail(0, kTimerFailed);
        out_ = MergeLine();
        outPos_ = 0;
    }
}

// Setting the stop event and stopping the timer makes a Read that is blocked in WaitAny or in
// timer_.Wait return -2.
void CMultiWitsDevice::Cancel(int code) {
    stopEvent_.Set();
    timer_.Stop();
    CDevice::Cancel(code);
}

void CMultiWitsDevice::StopReaders() {
    for (auto& s : sources_) {
        s->stop = true;
        // Cancelling the device makes a reader that is blocked in Read return, so the joins below
        // do not wait for the receive timeout.
        if (s->device) s->device->Cancel(1);
    }
    for (auto& s : sources_)
        if (s->reader.joinable()) s->reader.join();
}

void CMultiWitsDevice::Close() {
    if (open_) {
        StopReaders();
        for (auto& s : sources_) {
            if (s->device) s->device->Close();
            s->device.reset();
        }
        timer_.Stop();
        open_ = false;
    }
    // The state becomes closed even when the device was never open.
    state_ = kClosed;
}

}  // namespace wits

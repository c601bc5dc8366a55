#include "wits/WitsFrame.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/Numbers.h"

namespace wits {

namespace {

inline char* TwoDigits(char* p, int v) {
    // %02d of a value that may lie outside 0..99 (a bad calendar field): printf's digits.
    if (v >= 0 && v < 100) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
        return p;
    }
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
    std::memcpy(p, buf, n);
    return p + n;
}

inline char* IdDigits(char* p, WitsId id) {
    return TwoDigits(TwoDigits(p, id / 100), id % 100);
}

}  // namespace

void AppendWitsFrame(std::string& out, const WitsFrameLayout& layout, const Data& record) {
    // Each line: at most 4 digits of id (more when the record number exceeds 99), the value and
    // CR LF; 32 values of "%.2f" fit in far less than the reserve per line below.
    char buf[512];
    out.append("&&\r\n", 4);
    if (layout.dateId) {
        char* p = IdDigits(buf, layout.dateId);
        p = TwoDigits(p, (record.tm.year + 1900) % 100);
        p = TwoDigits(p, record.tm.mon + 1);
        p = TwoDigits(p, record.tm.mday);
        *p++ = '\r';
        *p++ = '\n';
        out.append(buf, static_cast<std::size_t>(p - buf));
    }
    if (layout.timeId) {
        char* p = IdDigits(buf, layout.timeId);
        p = TwoDigits(p, record.tm.hour);
        p = TwoDigits(p, record.tm.min);
        p = TwoDigits(p, record.tm.sec);
        *p++ = '\r';
        *p++ = '\n';
        out.append(buf, static_cast<std::size_t>(p - buf));
    }
    const int count = std::clamp(record.count, 0, kMaxVariables);
    for (int i = 0; i < count; ++i) {
        const WitsId id = layout.valueIds[static_cast<std::size_t>(i)];
        if (!id) continue;
        char* p = IdDigits(buf, id);
        // to_chars with a precision gives exactly printf's "%.2f" digits, without the locale.
        const auto r = std::to_chars(p, buf + sizeof buf - 2, record.values[static_cast<std::size_t>(i)],
                                     std::chars_format::fixed, 2);
        p = r.ec == std::errc() ? r.ptr : p;
        *p++ = '\r';
        *p++ = '\n';
        out.append(buf, static_cast<std::size_t>(p - buf));
    }
    out.append("!!\r\n", 4);
}

std::string BuildWitsFrame(const WitsFrameLayout& layout, const Data& record) {
    std::string out;
    AppendWitsFrame(out, layout, record);
    return out;
}

void WitsFrameSplitter::Reset() {
    frame_.clear();
    kept_ = 0;
    keptAt_.clear();
    store_[0].clear();
    store_[1].clear();
    partial_ = false;
    lineCut_ = false;
    inFrame_ = false;
}

void WitsFrameSplitter::Rebase() {
    const char* base = Store().data();
    for (std::size_t i = 0; i < kept_; ++i) frame_[i] = std::string_view(base + keptAt_[i], frame_[i].size());
}

void WitsFrameSplitter::Append(std::string_view bytes) {
    const char* before = Store().data();
    Store().append(bytes);
    if (Store().data() != before) Rebase();
}

void WitsFrameSplitter::Feed(std::string_view bytes, std::vector<Frame>& frames) {
    if (partial_) {
        // The line the previous bytes ended in.
        const auto* lf = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
        const std::size_t n = lf ? static_cast<std::size_t>(lf - bytes.data()) : bytes.size();
        if (!lineCut_) {
            const std::size_t room =
                kMaxLineBytes + 1 - (Store().size() - partialAt_);  // one more: a CR may go
            Append(bytes.substr(0, std::min(n, room)));
            if (n > room) lineCut_ = true;
        }
        if (!lf) return;
        bytes.remove_prefix(n + 1);
        partial_ = false;
        std::string_view line(Store().data() + partialAt_, Store().size() - partialAt_);
        if (!lineCut_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lineCut_ = false;
        const int store = cur_;
        const std::size_t kept = kept_;
        Line(line.substr(0, kMaxLineBytes), partialAt_, frames);
        // Not an item line of the frame in progress: its bytes are not needed.
        if (cur_ == store && kept_ == kept && kept_ > 0) Store().resize(partialAt_);
    }
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lf) break;
        std::string_view line(p, static_cast<std::size_t>(lf - p));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Line(line.substr(0, kMaxLineBytes), kNotKept, frames);
        p = lf + 1;
    }
    Keep(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void WitsFrameSplitter::Line(std::string_view line, std::size_t keptAt, std::vector<Frame>& frames) {
    if (trim_)
        while (!line.empty() && (line.back() == ' ' || (line.back() >= '\t' && line.back() <= '\r')))
            line.remove_suffix(1);
    if (line.empty()) return;
    if (!inFrame_) {
        if (line == "&&") {
            inFrame_ = true;
            frame_.clear();
            frame_.reserve(kTypicalFrameLines);
            kept_ = 0;
            keptAt_.clear();
        }
        return;
    }
    if (line == "!!") {
        frames.push_back(std::move(frame_));
        frame_ = Frame();
        // The completed frame reads its kept lines from this store until the next Feed; the
        // next frame in progress keeps its lines in the other one.
        if (kept_ > 0) cur_ ^= 1;
        kept_ = 0;
        keptAt_.clear();
        inFrame_ = false;
        return;
    }
    if (frame_.size() >= kMaxFrameLines) return;
    frame_.push_back(line);
    if (keptAt != kNotKept) {
        keptAt_.push_back(keptAt);
        ++kept_;
    }
}

void WitsFrameSplitter::Keep(std::string_view tail) {
    if (kept_ == frame_.size() && tail.empty()) return;  // nothing points into the caller's bytes
    // Without kept lines the store holds nothing that is still read: a frame this Feed completed
    // from it has made the other store current.
    if (kept_ == 0) Store().clear();
    const char* before = Store().data();
    const std::size_t oldKept = kept_;
    for (std::size_t i = kept_; i < frame_.size(); ++i) {
        keptAt_.push_back(Store().size());
        Store().append(frame_[i]);
    }
    if (!tail.empty()) {
        partial_ = true;
        partialAt_ = Store().size();
        const std::size_t room = kMaxLineBytes + 1;
        Store().append(tail.substr(0, room));
        lineCut_ = tail.size() > room;
    }
    kept_ = frame_.size();
    if (Store().data() != before) {
        Rebase();
        return;
    }
    const char* base = Store().data();
    for (std::size_t i = oldKept; i < kept_; ++i)
        frame_[i] = std::string_view(base + keptAt_[i], frame_[i].size());
}

double WitsItemLine::Value() const {
    return platform::LeadingDouble(valueText);
}

WitsItemLine DecodeWitsItemLine(std::string_view line) {
    WitsItemLine out;
    if (line.size() <= 4) return out;
    // The identifier is read from the four characters as digits, unchecked, as a sender means it.
    auto digit = [&](std::size_t i) { return static_cast<int>(line[i]) - '0'; };
    out.record = digit(0) * 10 + digit(1);
    out.item = digit(2) * 10 + digit(3);
    out.id = static_cast<WitsId>(out.record * 100 + out.item);
    out.valueText = line.substr(4);
    auto two = [&](std::size_t at) { return platform::LeadingInt(line.substr(at, 2)); };
    if (out.item == 5 || out.item == 6) {
        if (line.size() < 10) return out;
        if (out.item == 5) {
            out.kind = WitsItemLine::Kind::Date;
            out.year = two(4);
            if (out.year < 100) out.year += 100;
            out.month = two(6) - 1;
            out.day = two(8);
        } else {
            out.kind = WitsItemLine::Kind::Time;
            out.hour = two(4);
            out.minute = two(6);
            out.second = two(8);
        }
        return out;
    }
    out.kind = WitsItemLine::Kind::Value;
    return out;
}

}  // namespace wits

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
    line_.clear();
    lineCut_ = false;
    inFrame_ = false;
    frame_.clear();
}

void WitsFrameSplitter::Feed(std::string_view bytes, std::vector<Frame>& frames) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::string_view part = bytes.substr(0, lf);
        if (lf != std::string_view::npos && line_.empty() && !lineCut_) {
            // The whole line is in hand: no copy.
            std::string_view line = part;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            FeedLine(line.substr(0, kMaxLineBytes), frames);
            bytes.remove_prefix(lf + 1);
            continue;
        }
        if (!lineCut_) {
            const std::size_t room = kMaxLineBytes + 1 - line_.size();  // one more: a CR may go
            line_.append(part.substr(0, room));
            if (part.size() > room) lineCut_ = true;
        }
        if (lf == std::string_view::npos) return;
        bytes.remove_prefix(lf + 1);
        std::string_view line = line_;
        if (!lineCut_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLineBytes) line = line.substr(0, kMaxLineBytes);
        FeedLine(line, frames);
        line_.clear();
        lineCut_ = false;
    }
}

void WitsFrameSplitter::FeedLine(std::string_view line, std::vector<Frame>& frames) {
    if (line.empty()) return;
    if (!inFrame_) {
        if (line == "&&") {
            inFrame_ = true;
            frame_.clear();
            frame_.reserve(kTypicalFrameLines);
        }
        return;
    }
    if (line == "!!") {
        frames.push_back(std::move(frame_));
        frame_.clear();
        inFrame_ = false;
        return;
    }
    if (frame_.size() < kMaxFrameLines) frame_.emplace_back(line.substr(0, kMaxLineBytes));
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

#include "chart/BlockEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "chart/SeriesBunch.h"

namespace Graph {

namespace {

using Column = std::array<double, kEnvelopeColumns>;

// Two columns at a time: the compiler's vector types keep the compares and selects free of
// branches (the per-record work is a few instructions a column).
typedef double V2 __attribute__((vector_size(16)));
inline V2 Load(const double* p) {
    V2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(double* p, V2 v) {
    std::memcpy(p, &v, sizeof v);
}
constexpr std::size_t kPaired = kEnvelopeColumns / 2 * 2;

// Column c of the arrays at its slot in a Column kept aside: values first (slot k holds
// values[k], as the record holds them, so they move in pairs), the time last.
constexpr std::size_t Slot(std::size_t column) {
    return column == 0 ? kMaxVariables : column - 1;
}

// A record's slots, every value that is not finite made NaN.
inline void Slots(const Data& record, Column& v) {
    const V2 nan = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    const V2 zero = {0.0, 0.0};
    for (std::size_t k = 0; k < kPaired; k += 2) {
        const V2 x = Load(&record.values[k]);
        Store(&v[k], (x - x == zero) ? x : nan);  // x - x is 0 exactly for finite x
    }
    const auto time = static_cast<double>(record.time);
    v[kMaxVariables] = std::isfinite(time) ? time : std::numeric_limits<double>::quiet_NaN();
}

// The first slot from which the record's values are all +0 (bit for bit): its count when the
// values beyond it are, else every slot. Cheaper than widening by them: a record with few
// variables (an overlay's) leaves most of the 32 slots at zero.
inline std::size_t ZeroFrom(const Data& record) {
    const auto n = static_cast<std::size_t>(std::clamp(record.count, 0, kMaxVariables));
    std::uint64_t bits = 0;
    for (std::size_t k = n; k < kMaxVariables; ++k) {
        std::uint64_t b;
        std::memcpy(&b, &record.values[k], sizeof b);
        bits |= b;
    }
    return bits == 0 ? n : kMaxVariables;
}

// Widens lo / hi by the record's first `slots` value slots (even) and its time.
inline void WidenByRecord(Column& lo, Column& hi, const Data& record, std::size_t slots) {
    const V2 nan = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    const V2 zero = {0.0, 0.0};
    for (std::size_t c = 0; c < slots; c += 2) {
        V2 a = Load(&record.values[c]);
        a = (a - a == zero) ? a : nan;
        const V2 l = Load(&lo[c]);
        const V2 h = Load(&hi[c]);
        Store(&lo[c], ((a < l) | (a != a)) ? a : l);
        Store(&hi[c], ((a > h) | (a != a)) ? a : h);
    }
    const auto t = static_cast<double>(record.time);
    const double x = std::isfinite(t) ? t : std::numeric_limits<double>::quiet_NaN();
    lo[kMaxVariables] = (x < lo[kMaxVariables] || x != x) ? x : lo[kMaxVariables];
    hi[kMaxVariables] = (x > hi[kMaxVariables] || x != x) ? x : hi[kMaxVariables];
}

// Widens lo / hi by the first `slots` value slots (even) of `values` and by `time`; the narrow
// form of WidenByRecord.
inline void WidenByRow(Column& lo, Column& hi, std::int64_t time, const double* values, std::size_t count,
                       std::size_t slots) {
    const V2 nan = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    const V2 zero = {0.0, 0.0};
    const std::size_t whole = count / 2 * 2;
    std::size_t c = 0;
    for (; c < whole; c += 2) {
        V2 a = Load(values + c);
        a = (a - a == zero) ? a : nan;
        const V2 l = Load(&lo[c]);
        const V2 h = Load(&hi[c]);
        Store(&lo[c], ((a < l) | (a != a)) ? a : l);
        Store(&hi[c], ((a > h) | (a != a)) ? a : h);
    }
    for (; c < slots; ++c) {
        double a = c < count ? values[c] : 0.0;
        if (a - a != 0.0) a = std::numeric_limits<double>::quiet_NaN();
        lo[c] = (a < lo[c] || a != a) ? a : lo[c];
        hi[c] = (a > hi[c] || a != a) ? a : hi[c];
    }
    const auto t = static_cast<double>(time);
    const double x = std::isfinite(t) ? t : std::numeric_limits<double>::quiet_NaN();
    lo[kMaxVariables] = (x < lo[kMaxVariables] || x != x) ? x : lo[kMaxVariables];
    hi[kMaxVariables] = (x > hi[kMaxVariables] || x != x) ? x : hi[kMaxVariables];
}

}  // namespace

// Widens lo / hi by xlo / xhi, column by column. A value that is not finite (NaN here) marks the
// block; a marked block stays marked (every comparison with its NaN is false).
void CBlockEnvelopes::Widen(Column& lo, Column& hi, const Column& xlo, const Column& xhi) const {
    for (std::size_t c = 0; c < pairs_; c += 2) {
        const V2 a = Load(&xlo[c]);
        const V2 b = Load(&xhi[c]);
        const V2 l = Load(&lo[c]);
        const V2 h = Load(&hi[c]);
        Store(&lo[c], ((a < l) | (a != a)) ? a : l);
        Store(&hi[c], ((b > h) | (b != b)) ? b : h);
    }
    constexpr std::size_t t = kMaxVariables;  // the time's slot
    const double a = xlo[t];
    const double b = xhi[t];
    lo[t] = (a < lo[t] || a != a) ? a : lo[t];
    hi[t] = (b > hi[t] || b != b) ? b : hi[t];
}

void CBlockEnvelopes::SetWidth(int values) {
    Clear();
    width_ = std::clamp(values, 1, kMaxVariables);
    pairs_ = (static_cast<std::size_t>(width_) + 1) / 2 * 2;
}

void CBlockEnvelopes::Append(std::int64_t time, const double* values, std::size_t count) {
    count = std::min(count, static_cast<std::size_t>(width_));
    if (count_ % kEnvelopeBlock[0] != 0) {
        WidenByRow(blockLo_[0], blockHi_[0], time, values, count, pairs_);
        ++count_;
        return;
    }
    Column v{};
    for (std::size_t k = 0; k < count; ++k)
        v[k] = std::isfinite(values[k]) ? values[k] : std::numeric_limits<double>::quiet_NaN();
    const auto t = static_cast<double>(time);
    v[kMaxVariables] = std::isfinite(t) ? t : std::numeric_limits<double>::quiet_NaN();
    Open(v);
}

void CBlockEnvelopes::Append(const Data& record) {
    const std::size_t zeroFrom = ZeroFrom(record);
    const std::size_t first = kEnvelopeBlock[0];
    if (count_ % first != 0) {
        // Slots from which every record of the block so far and this one hold +0 stay at their
        // extremes (both +0); only the others are widened.
        zeroFrom_ = std::max(zeroFrom_, zeroFrom);
        WidenByRecord(blockLo_[0], blockHi_[0], record, (zeroFrom_ + 1) / 2 * 2);
        ++count_;
        return;
    }
    Column v;
    Slots(record, v);
    zeroFrom_ = zeroFrom;
    Open(v);
}

void CBlockEnvelopes::Open(const Column& v) {
    if (count_ > 0) {
        // The smallest block just completed: written, and taken by the next level; each level
        // whose block completes with it likewise.
        WriteBack(0, blockLo_[0], blockHi_[0]);
        for (std::size_t l = 1; l < levels_.size(); ++l) {
            if (folded_[l]) {
                Widen(blockLo_[l], blockHi_[l], blockLo_[l - 1], blockHi_[l - 1]);
            } else {
                blockLo_[l] = blockLo_[l - 1];
                blockHi_[l] = blockHi_[l - 1];
                folded_[l] = true;
            }
            if (count_ % kEnvelopeBlock[l] != 0) break;
            WriteBack(l, blockLo_[l], blockHi_[l]);
            folded_[l] = false;
        }
    }
    // New blocks start at every level this record opens.
    for (std::size_t l = 0; l < levels_.size() && count_ % kEnvelopeBlock[l] == 0; ++l) {
        Level& level = levels_[l];
        for (std::size_t c = 0; c <= static_cast<std::size_t>(width_); ++c) {
            level.minimum[c].push_back(v[Slot(c)]);
            level.maximum[c].push_back(v[Slot(c)]);
        }
    }
    blockLo_[0] = v;
    blockHi_[0] = v;
    ++count_;
}

void CBlockEnvelopes::WriteBack(std::size_t l, const Column& lo, const Column& hi) {
    Level& level = levels_[l];
    for (std::size_t c = 0; c <= static_cast<std::size_t>(width_); ++c) {
        level.minimum[c].back() = lo[Slot(c)];
        level.maximum[c].back() = hi[Slot(c)];
    }
}

void CBlockEnvelopes::Publish() {
    if (count_ == 0) return;
    // Each level's block being filled: its completed smaller blocks and the smallest one being
    // filled (which may be complete and not yet taken up).
    Column lo = blockLo_[0];
    Column hi = blockHi_[0];
    WriteBack(0, lo, hi);
    for (std::size_t l = 1; l < levels_.size(); ++l) {
        if (folded_[l]) Widen(lo, hi, blockLo_[l], blockHi_[l]);
        WriteBack(l, lo, hi);
    }
}

void CBlockEnvelopes::Clear() {
    for (Level& level : levels_) {
        for (auto& m : level.minimum) m.clear();
        for (auto& m : level.maximum) m.clear();
    }
    count_ = 0;
    zeroFrom_ = 0;
    folded_.fill(false);
}

std::size_t CBlockEnvelopes::Bytes() const {
    std::size_t bytes = 0;
    for (const Level& level : levels_) {
        for (const auto& m : level.minimum) bytes += m.capacity() * sizeof(double);
        for (const auto& m : level.maximum) bytes += m.capacity() * sizeof(double);
    }
    return bytes;
}

}  // namespace Graph

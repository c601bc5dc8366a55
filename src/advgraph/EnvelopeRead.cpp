#include "advgraph/EnvelopeRead.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "chart/BlockEnvelope.h"
#include "chart/SeriesBunch.h"
#include "jobdata/VirtMemory.h"

namespace advgraph {

namespace {

using Graph::kEnvelopeBlock;
constexpr std::size_t kSmallest = kEnvelopeBlock[0];
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// A long reading on two threads goes in this many parts, taken one at a time by either thread.
constexpr std::size_t kReadingParts = 16;
// The records of a block are read through one pointer: a store's page holds whole blocks.
static_assert(CVirtMemory<Data>::kPageRecords % kEnvelopeBlock[Graph::kEnvelopeLevels - 1] == 0);

bool Finite(double y) {
    return y - y == 0;
}

double TimeOf(const Data& record) {
    return static_cast<double>(record.time);
}

// Where a run first reached its lowest or highest value: a record read (its point), or a whole
// block taken from the envelopes, searched for that record only when the run is handed over.
struct Extreme {
    double value = 0;
    Point at;
    int level = -1;  // >= 0: the block holding it
    std::size_t block = 0;
};

// One kept column's part of the run of consecutive records that fall in one bucket.
struct ColumnRun {
    bool any = false;
    Point first, last;
    // The record holding the last point when it is a block's last (read when the run is handed
    // over: the blocks in between need no record).
    std::size_t lastRecord = kNone;
    Extreme low, high;
};

class CEnvelopeReader {
public:
    // partial[b]: how many of the smallest blocks from the one holding `begin` up to (not
    // including) b hold a record whose count leaves out a kept column; empty: none does.
    CEnvelopeReader(CBucketDecimator& dec, const Graph::CSeriesBunch& bunch, std::size_t begin,
                    std::vector<std::uint32_t> partial)
        : dec_(dec),
          bunch_(bunch),
          env_(bunch.Envelopes(false)),
          columns_(dec.Columns()),
          runs_(columns_.size()),
          base_(begin / kSmallest),
          partial_(std::move(partial)) {}

    // May be called again for a later part starting at a bucket's first record.
    void Read(std::size_t begin, std::size_t end) {
        block_ = nullptr;
        std::size_t i = begin;
        while (i < end) {
            if (i % kSmallest == 0) {
                if (TakeBlock(i, end)) continue;
                block_ = bunch_.RecordAt(i);  // a page holds whole blocks, one after another
                if (!block_) break;
            } else if (!block_) {
                block_ = bunch_.RecordAt(i) - i % kSmallest;
            }
            const Data* rec = block_ + i % kSmallest;
            ++i;
            const double x = TimeOf(*rec);
            if (!dec_.InRange(x)) continue;
            Enter(dec_.BucketOf(x));
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                const int k = columns_[c];
                if (k >= 0 && k < rec->count) AddValue(c, x, rec->values[static_cast<std::size_t>(k)]);
            }
        }
        Flush();
    }

private:
    // The largest block starting at i that ends by `end` and is either wholly outside the range
    // (skipped, as its records would be) or wholly inside one bucket with every kept column in
    // each record: taken from its extremes. False when there is none.
    bool TakeBlock(std::size_t& i, std::size_t end) {
        for (int level = Graph::kEnvelopeLevels - 1; level >= 0; --level) {
            const std::size_t size = kEnvelopeBlock[static_cast<std::size_t>(level)];
            if (i % size != 0 || i + size > end) continue;
            const std::size_t block = i / size;
            if (block >= env_.CompleteBlocks(level)) continue;
            const double earliest = env_.Minimum(level, 0)[block];
            const double latest = env_.Maximum(level, 0)[block];
            if (latest < dec_.From() || earliest > dec_.To()) {
                i += size;
                return true;
            }
            if (!dec_.InRange(earliest) || !dec_.InRange(latest) || !Whole(i, size)) continue;
            const std::int64_t bucket = dec_.BucketOf(earliest);
            if (bucket != dec_.BucketOf(latest)) continue;
            Enter(bucket);
            for (std::size_t c = 0; c < columns_.size(); ++c) AddBlock(level, block, c);
            i += size;
            return true;
        }
        return false;
    }

    bool Whole(std::size_t i, std::size_t size) const {
        if (partial_.empty()) return true;
        const std::size_t from = i / kSmallest - base_;
        const std::size_t to = (i + size) / kSmallest - base_;
        return partial_[to] == partial_[from];
    }

    // A block's part of column c: its extremes, or, where the block holds a value that is not
    // finite, its smaller blocks and at last its records.
    void AddBlock(int level, std::size_t block, std::size_t c) {
        const int column = columns_[c] + 1;
        const double lo = env_.Minimum(level, column)[block];
        const double hi = env_.Maximum(level, column)[block];
        const auto k = static_cast<std::size_t>(columns_[c]);
        const std::size_t size = kEnvelopeBlock[static_cast<std::size_t>(level)];
        if (!(lo == lo) || !(hi == hi)) {
            if (level == 0) {
                const Data* rec = bunch_.RecordAt(block * size);
                for (std::size_t j = 0; j < size; ++j) AddValue(c, TimeOf(rec[j]), rec[j].values[k]);
                return;
            }
            const std::size_t smaller = kEnvelopeBlock[static_cast<std::size_t>(level - 1)];
            for (std::size_t s = block * size / smaller; s < (block + 1) * size / smaller; ++s)
                AddBlock(level - 1, s, c);
            return;
        }
        ColumnRun& run = runs_[c];
        if (!run.any) {
            run.any = true;
            const Data* first = bunch_.RecordAt(block * size);
            run.first = {TimeOf(*first), first->values[k]};
            run.low = {lo, {}, level, block};
            run.high = {hi, {}, level, block};
        } else {
            if (lo < run.low.value) run.low = {lo, {}, level, block};
            if (hi > run.high.value) run.high = {hi, {}, level, block};
        }
        run.lastRecord = (block + 1) * size - 1;
    }

    void AddValue(std::size_t c, double x, double y) {
        if (!Finite(y)) return;
        ColumnRun& run = runs_[c];
        const Point p{x, y};
        if (!run.any) {
            run.any = true;
            run.first = p;
            run.low = {y, p};
            run.high = {y, p};
        } else {
            if (y < run.low.value) run.low = {y, p};
            if (y > run.high.value) run.high = {y, p};
        }
        run.last = p;
        run.lastRecord = kNone;
    }

    // The first record of an extreme's block holding its value: down through the first smaller
    // block that reaches it (the ones before do not), then along the smallest block's records.
    Point Locate(const Extreme& e, std::size_t c, bool lowest) const {
        if (e.level < 0) return e.at;
        const int column = columns_[c] + 1;
        const auto k = static_cast<std::size_t>(columns_[c]);
        int level = e.level;
        std::size_t block = e.block;
        while (level > 0) {
            const double* v = lowest ? env_.Minimum(level - 1, column) : env_.Maximum(level - 1, column);
            const std::size_t ratio = kEnvelopeBlock[static_cast<std::size_t>(level)] /
                                      kEnvelopeBlock[static_cast<std::size_t>(level - 1)];
            std::size_t s = block * ratio;
            while (s < (block + 1) * ratio && !(v[s] == e.value)) ++s;
            if (s == (block + 1) * ratio) break;  // not expected: search the whole block
            block = s;
            --level;
        }
        const std::size_t size = kEnvelopeBlock[static_cast<std::size_t>(level)];
        const Data* rec = bunch_.RecordAt(block * size);
        for (std::size_t j = 0; j < size; ++j)
            if (rec[j].values[k] == e.value) return {TimeOf(rec[j]), rec[j].values[k]};
        return {TimeOf(*rec), e.value};
    }

    void Enter(std::int64_t bucket) {
        if (open_ && bucket == bucket_) return;
        Flush();
        bucket_ = bucket;
        open_ = true;
    }

    void Flush() {
        if (!open_) return;
        for (std::size_t c = 0; c < runs_.size(); ++c) {
            ColumnRun& run = runs_[c];
            if (!run.any) continue;
            if (run.lastRecord != kNone) {
                if (run.lastRecord != lastIndex_)
                    lastIndex_ = run.lastRecord, last_ = bunch_.RecordAt(lastIndex_);
                const Data* last = last_;
                run.last = {TimeOf(*last), last->values[static_cast<std::size_t>(columns_[c])]};
            }
            dec_.AddRun(bucket_, c, run.first, Locate(run.low, c, true), Locate(run.high, c, false),
                        run.last);
            run = {};
        }
        open_ = false;
    }

    CBucketDecimator& dec_;
    const Graph::CSeriesBunch& bunch_;
    const Graph::CBlockEnvelopes& env_;
    const std::vector<int>& columns_;
    std::vector<ColumnRun> runs_;
    std::size_t base_;
    std::vector<std::uint32_t> partial_;
    bool open_ = false;
    std::int64_t bucket_ = 0;
    const Data* block_ = nullptr;  // the first record of the smallest block being read
    std::size_t lastIndex_ = kNone;
    const Data* last_ = nullptr;
};

}  // namespace

namespace {

// The first record after the decimator's range, from `begin` on (records in time order).
std::size_t EndOfRange(const CBucketDecimator& dec, const Graph::CSeriesBunch& bunch, std::size_t begin) {
    std::size_t i = begin, end = bunch.Count();
    while (i < end) {
        const std::size_t mid = i + (end - i) / 2;
        if (TimeOf(*bunch.RecordAt(mid)) > dec.To())
            end = mid;
        else
            i = mid + 1;
    }
    return end;
}

}  // namespace

ReadState ReadEachRecord(CBucketDecimator& dec, const Graph::CSeriesBunch& bunch, std::size_t begin,
                         bool knownOrdered, bool timeOrdered, double lastTime) {
    const std::size_t n = bunch.Count();
    std::size_t i = begin;
    for (; i < n; ++i) {
        const Data* rec = bunch.RecordAt(i);
        if (!rec) break;
        const double x = TimeOf(*rec);
        if (x < lastTime) timeOrdered = false;
        lastTime = x;
        if ((knownOrdered || timeOrdered) && x > dec.To()) break;
        dec.Add(x, *rec);
    }
    return {i, timeOrdered};
}

ReadState ReadRecords(CBucketDecimator& dec, const Graph::CSeriesBunch& bunch, std::size_t begin,
                      bool knownOrdered, bool timeOrdered, double lastTime) {
    const std::size_t n = bunch.Count();
    if (begin >= n) return {begin, timeOrdered};
    int widest = -1;  // the largest kept value index; a negative one is never in a record
    bool negative = false;
    for (const int k : dec.Columns()) widest = std::max(widest, k), negative = negative || k < 0;
    // Which of the smallest blocks hold a record without every kept column (read from the
    // record's last cache line alone, unless the data set knows every record holds them all),
    // and, unless the data set knows its times are in order, where the reading ends.
    const bool everyColumn = !negative && bunch.FewestValues() > widest;
    std::vector<std::uint32_t> partial;
    if (!everyColumn) {
        partial.reserve((n - begin) / kSmallest + 3);
        partial.push_back(0);
    }
    std::uint32_t partialBlocks = 0;
    bool blockPartial = negative;
    auto noteCount = [&](std::size_t i, const Data& rec) {
        if (everyColumn) return;
        if (rec.count <= widest) blockPartial = true;
        if ((i + 1) % kSmallest == 0) {
            partialBlocks += blockPartial ? 1 : 0;
            partial.push_back(partialBlocks);
            blockPartial = negative;
        }
    };
    std::size_t i = begin;
    if (knownOrdered) {
        if (begin < n && TimeOf(*bunch.RecordAt(begin)) < lastTime) timeOrdered = false;
        const std::size_t end = EndOfRange(dec, bunch, begin);
        if (!everyColumn)
            for (i = begin; i < end; ++i) noteCount(i, *bunch.RecordAt(i));
        i = end;
    } else {
        for (; i < n; ++i) {
            const Data* rec = bunch.RecordAt(i);
            if (!rec) break;
            const double x = TimeOf(*rec);
            if (x < lastTime) timeOrdered = false;
            lastTime = x;
            if (timeOrdered && x > dec.To()) break;
            noteCount(i, *rec);
        }
    }
    if (!everyColumn && i % kSmallest != 0) partial.push_back(partialBlocks + (blockPartial ? 1 : 0));
    CEnvelopeReader(dec, bunch, begin, std::move(partial)).Read(begin, i);
    return {i, timeOrdered};
}

ReadState ReadRecordsInTwo(CBucketDecimator& dec, const Graph::CSeriesBunch& bunch, std::size_t begin,
                           bool knownOrdered, bool timeOrdered, double lastTime, std::size_t minRecords,
                           const std::function<void()>& meanwhile) {
    const std::size_t n = bunch.Count();
    auto whole = [&] { return ReadRecords(dec, bunch, begin, knownOrdered, timeOrdered, lastTime); };
    if (!knownOrdered || begin >= n) return whole();
    int widest = -1;
    for (const int k : dec.Columns()) {
        if (k < 0) return whole();
        widest = std::max(widest, k);
    }
    if (bunch.FewestValues() <= widest) return whole();
    const std::size_t end = EndOfRange(dec, bunch, begin);
    if (end - begin < std::max<std::size_t>(minRecords, 2)) return whole();
    // Parts of about as many records each, each from the first record of a bucket on: no bucket
    // lies in two parts, so the threads write different rows of `dec`.
    std::vector<std::size_t> bounds{begin};
    for (std::size_t p = 1; p < kReadingParts; ++p) {
        const std::int64_t bucket =
            dec.BucketOf(TimeOf(*bunch.RecordAt(begin + (end - begin) * p / kReadingParts)));
        std::size_t lo = bounds.back(), hi = end;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (dec.BucketOf(TimeOf(*bunch.RecordAt(mid))) >= bucket)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo > bounds.back() && lo < end) bounds.push_back(lo);
    }
    bounds.push_back(end);
    const std::size_t parts = bounds.size() - 1;
    if (parts < 2) return whole();
    // Each thread takes the next part not yet taken until none is left: however late the other
    // thread starts or however long it waits for a core, the calling thread waits for it at most
    // the reading of one part.
    std::atomic<std::size_t> next{0};
    auto readParts = [&](CEnvelopeReader& reader) {
        for (std::size_t p = next.fetch_add(1); p < parts; p = next.fetch_add(1))
            reader.Read(bounds[p], bounds[p + 1]);
    };
    std::thread helper;
    try {
        helper = std::thread([&] {
            // Memory running out here must not end the program: the calling thread then reads
            // every part itself. Reading allocates nothing once the reader is made.
            std::optional<CEnvelopeReader> reader;
            try {
                reader.emplace(dec, bunch, begin, std::vector<std::uint32_t>{});
            } catch (const std::exception&) {
                return;
            }
            readParts(*reader);
        });
    } catch (const std::system_error&) {
        return whole();  // no thread to be had: one reading does it all
    }
    {
        // Whatever the calling thread's part throws, the thread is joined first.
        struct Join {
            std::thread& thread;
            ~Join() { thread.join(); }
        } join{helper};
        if (meanwhile) meanwhile();
        CEnvelopeReader reader(dec, bunch, begin, {});
        readParts(reader);
    }
    if (TimeOf(*bunch.RecordAt(begin)) < lastTime) timeOrdered = false;
    return {end, timeOrdered};
}

}  // namespace advgraph

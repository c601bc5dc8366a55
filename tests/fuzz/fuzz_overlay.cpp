// Overlay files of any bytes in both formats: the reader must end, hand out only records with at
// most the format's column count and sound times on the loader's date, and never crash. A sink
// that takes batches (its data lines are read in place from the line reader's ring) must be given
// the same records and told the same problems as one that takes a record at a time. The first
// byte chooses the format and the size of the device's reads.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzDevice.h"
#include "document/OverlayReader.h"
#include "link/LineReader.h"

namespace {

// Names the broken rule, so that a finding says what went wrong.
#define Check(condition)                                                  \
    do {                                                                  \
        if (!(condition)) {                                               \
            std::fprintf(stderr, "fuzz_overlay: %s fails\n", #condition); \
            std::abort();                                                 \
        }                                                                 \
    } while (false)

struct CheckingSink : IOverlaySink {
    OverlayFormat format;
    std::size_t batch = 1;
    std::vector<Data> records;
    int headers = 0;
    void OnOverlayHeader(const JobHeader& h) override {
        Check(h.varCount >= 0 && h.varCount <= kMaxVariables);
        if (!format.native) Check(h.varCount <= format.columnLimit);
        ++headers;
    }
    void OnOverlayRecord(const Data& d) override {
        Check(d.count >= 0 && d.count <= format.columnLimit);
        Check(d.tm.hour >= 0 && d.tm.hour < 24 && d.tm.min >= 0 && d.tm.min < 60 && d.tm.sec >= 0 &&
              d.tm.sec < 60);
        Check(d.tm.mday == 14 && d.tm.mon == 2 && d.tm.year == 124);
        for (int i = 0; i < d.count; ++i) Check(!std::isinf(d.values[i]));
        records.push_back(d);
    }
    std::size_t OverlayBatch() const override { return batch; }
};

// Equal fields, the values bit for bit (NaN is a value a line may hold).
bool Same(const std::vector<Data>& a, const std::vector<Data>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].fraction != b[i].fraction || !(a[i].tm == b[i].tm) ||
            a[i].count != b[i].count ||
            std::memcmp(a[i].values.data(), b[i].values.data(), sizeof a[i].values) != 0)
            return false;
    return true;
}

struct Reading {
    std::vector<Data> records;
    int headers = 0;
    std::string summary;
};

Reading Read(std::string_view bytes, std::uint8_t choice, std::size_t batch) {
    fuzz::MemoryDevice device(bytes, 1 + (choice >> 2) * 37);
    LineReader lines(&device);
    CheckingSink sink;
    sink.format = choice & 1 ? OverlayFormat::Native() : OverlayFormat::Ascii((choice & 2) != 0);
    sink.batch = batch;
    BrokenDownTime date;
    date.mday = 14;
    date.mon = 2;
    date.year = 124;
    COverlayReader reader(lines, sink.format, date);
    std::size_t steps = 0;
    while (reader.Step(sink)) Check(++steps <= bytes.size() + 1);  // every step consumes a line
    Check(reader.Problems().size() <= COverlayReader::kMaxProblems);
    Check(reader.Records() == sink.records.size());
    return {std::move(sink.records), sink.headers, reader.Summary()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Reading alone = Read(bytes, choice, 1);
    const Reading batched = Read(bytes, choice, 3);
    Check(Same(batched.records, alone.records));
    Check(batched.headers == alone.headers);
    Check(batched.summary == alone.summary);
    return 0;
}

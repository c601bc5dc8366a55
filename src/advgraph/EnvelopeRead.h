#pragma once
// Reading the chart's data set into a bucket decimator. Record by record, every record costs its
// kept columns; a day at one record a second is 86,400 records of 312 bytes. The data set keeps
// each column's extremes per block of 16 to 1,024 records (CBlockEnvelopes), so a block whose
// records all fall in one bucket is taken from its extremes, and only the records at a bucket's
// ends (and inside the one block where an extreme lies, to find that record) are read. The points
// are those of the record-by-record reading, bit for bit: the first and last point of a bucket are
// its records' own, and each extreme is the first record reaching it.
#include <cstddef>
#include <functional>

#include "advgraph/Decimate.h"

namespace Graph {
class CSeriesBunch;
}

namespace advgraph {

// Where a reading stopped, and what it learnt of the records' time order.
struct ReadState {
    std::size_t next = 0;     // the first record not read
    bool timeOrdered = true;  // every record read was at or after the one before
    friend bool operator==(const ReadState&, const ReadState&) = default;
};

// Gives `dec` the records of `bunch` from `begin` on, in index order, each at its time. `lastTime`
// is the time of the record before `begin` (-infinity when none) and `timeOrdered` whether the
// records up to it were in time order. Reading ends at the end of the data set or, while the
// records are in time order (`knownOrdered`: the data set says all of them are), at the first record
// after the decimator's range. Called inside the data set's gate as a reader.
ReadState ReadRecords(CBucketDecimator& dec, const Graph::CSeriesBunch& bunch, std::size_t begin,
                      bool knownOrdered, bool timeOrdered, double lastTime);

// The same reading on two threads: the records in range go in parts at bucket boundaries, and the
// calling thread and a thread of its own each take the next part not yet taken, writing its
// buckets into `dec`, when the data set says its times are in order and every record holds every
// kept column, and at least `minRecords` records fall in the range; otherwise as ReadRecords. The
// points are the same. The caller waits for the thread (it only reads memory the caller's reader
// gate holds still and writes buckets of `dec` the caller does not), so at most one such thread
// runs per caller. `dec` must hold no records after `begin`'s (a reading continued in time order
// never does). `meanwhile`, when given, is called on the calling thread before it takes a part
// (the caller's work that needs no points), and only when the other thread reads.
ReadState ReadRecordsInTwo(CBucketDecimator& dec, const Graph::CSeriesBunch& bunch, std::size_t begin,
                           bool knownOrdered, bool timeOrdered, double lastTime, std::size_t minRecords,
                           const std::function<void()>& meanwhile = {});

// The same, record by record without the envelopes (what ReadRecords must equal).
ReadState ReadEachRecord(CBucketDecimator& dec, const Graph::CSeriesBunch& bunch, std::size_t begin,
                         bool knownOrdered, bool timeOrdered, double lastTime);

}  // namespace advgraph

#pragma once
// COverlayBunchSink: the records of an overlay load into a data set (the chart's bunch B), in
// batches: one entry of the data set's writer gate per batch rather than per record, so painters
// meet the loader once per batch. A header narrows the data set to the overlay's columns (rows of
// the time and its values instead of whole records); the dashed series are left to a derived sink
// (the chart's), which calls this one's OnOverlayHeader after binding them.
//
// Threads: runs on the loader's thread; the data set's gate keeps painters out during a batch.
#include <atomic>
#include <cstdint>

#include "document/OverlayReader.h"

namespace Graph {

class CSeriesBunch;

class COverlayBunchSink : public IOverlaySink {
public:
    // Records per batch: 256 records are 86 KB, and the chart shows them within a frame.
    static constexpr std::size_t kBatch = 256;

    // bunch may be null when the target is found per batch (Target overridden).
    explicit COverlayBunchSink(CSeriesBunch* bunch = nullptr) : bunch_(bunch) {}

    // Narrows the target to the header's variables, or to the series bound to it when more (each
    // bound series keeps its column). A data set holding records only grows wider
    // (CSeriesBunch::SetWidth), so records before a header lose nothing.
    void OnOverlayHeader(const JobHeader& header) override;
    void OnOverlayRecord(const Data& record) override { OnOverlayRecords(&record, 1); }
    std::size_t OverlayBatch() const override { return kBatch; }
    void OnOverlayRecords(const Data* records, std::size_t count) override;

    // Records the data set refused (memory, the program shutting down, no data set).
    std::uint64_t Refused() const { return refused_.load(); }

protected:
    // The data set the records go to, asked once per batch.
    virtual CSeriesBunch* Target() { return bunch_; }

private:
    CSeriesBunch* bunch_;
    std::atomic<std::uint64_t> refused_{0};
};

}  // namespace Graph

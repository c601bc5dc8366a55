#pragma once
#include <cstddef>
// The consumer of a link driver. OnData, OnHeader and OnComment come from the driver's dispatch
// thread, one at a time and in stream order; OnStopped and OnError come from its reader thread
// and may overlap a delivery in progress.
#include <cstdint>
#include <string>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"

class IDataHandler {
public:
    virtual ~IDataHandler() = default;
    // One sample; the record belongs to the driver and is valid during the call.
    virtual void OnData(const Data* record) = 0;
    // Consecutive records that the driver's queue held together, in order (at most kMaxRun);
    // each is valid during the call. A consumer that gains from taking them at once overrides
    // this; by default each goes to OnData.
    static constexpr std::size_t kMaxRun = 256;
    virtual void OnDataRun(const Data* const* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) OnData(records[i]);
    }
    // A complete header, freed after the call; the consumer may move its diagInfo out.
    virtual void OnHeader(JobHeader* header) = 0;
    virtual void OnComment(const std::string& text) = 0;
    // The reader is about to end: byItself is true at end of data or on a device failure, false
    // after Stop.
    virtual void OnStopped(bool byItself) = 0;
    // The device failed; text is its error message.
    virtual void OnError(const std::string& text) = 0;
    // A live source outran the consumer: the driver's queue was full and the oldest undelivered
    // records were dropped; total counts them since the start. Reader thread, first drop and
    // then at most once a minute.
    virtual void OnRecordsDropped(std::uint64_t /*total*/) {}
};

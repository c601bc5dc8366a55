#pragma once
// COverlayLoader: reads an overlay file once on a worker thread of its own, cancellable, and
// hands each header and record to a sink (the chart's sink appends to the overlay's data set
// through its writer gate).
//
// Progress goes to a callback on the worker thread as the bytes consumed; the callback must not
// block (the dialog keeps only the newest value). The end is told once, by `finished`, also on
// the worker thread, after the last item was handed over.
//
// A sink that takes batches gets them on a second thread, a storing one, so that storing and
// reading overlap (COverlayStoreRelay); its calls stay in file order on that one thread.
//
// Threads: Open, Start, Cancel and Wait are called by one owner thread (the dialog's, the
// command's); the callbacks run on the worker, the sink on the worker or its storing thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "document/OverlayReader.h"
#include "platform/ErrorRecord.h"
#include "platform/Event.h"

class CFileDevice;
class LineReader;

// Shown when the overlay file cannot be opened; the dialog then waits for Cancel.
inline constexpr const char* kOverlayNotInitialized = "Overlay file has not been initialized";

class COverlayLoader {
public:
    struct Result {
        bool cancelled = false;
        bool endedEarly = false;  // a line that could not be read ended the load
        std::uint64_t records = 0;
        std::string problems;  // the reader's problems, "line N: ..." one a line
    };
    using Progress = std::function<void(std::uint64_t consumed, std::uint64_t size)>;
    using Finished = std::function<void(const Result&)>;

    COverlayLoader();
    ~COverlayLoader();  // cancels and joins
    COverlayLoader(const COverlayLoader&) = delete;
    COverlayLoader& operator=(const COverlayLoader&) = delete;

    // Opens the file without pacing. False when it cannot be opened or is not a regular file (a
    // FIFO, a device): `error` holds the reason, and there is nothing to start.
    bool Open(const std::string& path, platform::ErrorRecord& error);
    bool IsOpen() const { return reader_ != nullptr; }
    std::uint64_t FileSize() const { return size_; }

    // Starts the worker. The sink and the callbacks must outlive it (Wait or the destructor).
    bool Start(IOverlaySink& sink, const OverlayFormat& format, const BrokenDownTime& loaderDate,
               Progress progress = {}, Finished finished = {});
    // Reads on the calling thread instead (the command line), with the same rules.
    Result Run(IOverlaySink& sink, const OverlayFormat& format, const BrokenDownTime& loaderDate,
               const Progress& progress = {});

    // Raises the cancel flag: the worker (or Run) stops after the step it is in (a read in
    // progress ends at once), and Result::cancelled tells so. Any thread, also one that watches
    // for a signal on behalf of a command-line run.
    void Cancel();
    bool Cancelled() const { return cancel_.load(); }
    // Waits up to timeoutMs for the worker to end; true when it has ended (then joined).
    bool Wait(std::int64_t timeoutMs);
    bool Running() const { return worker_.joinable() && !done_.IsSet(); }

private:
    Result Loop(IOverlaySink& sink, const OverlayFormat& format, const BrokenDownTime& loaderDate,
                const Progress& progress);

    std::unique_ptr<CFileDevice> device_;
    std::unique_ptr<LineReader> reader_;
    std::uint64_t size_ = 0;
    std::atomic<bool> cancel_{false};
    platform::Event done_{platform::Event::ResetMode::Manual};
    std::thread worker_;
};

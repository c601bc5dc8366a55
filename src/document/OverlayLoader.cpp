#include "document/OverlayLoader.h"

#include "document/OverlayStoreRelay.h"

#include <sys/stat.h>

#include "link/DeviceOptions.h"
#include "link/FileDevice.h"
#include "link/LineReader.h"

namespace {
// Records per minute that mean "no pacing" for a file device.
constexpr std::int32_t kUnpaced = 1000000;
}  // namespace

COverlayLoader::COverlayLoader() = default;

COverlayLoader::~COverlayLoader() {
    Cancel();
    if (worker_.joinable()) worker_.join();
}

bool COverlayLoader::Open(const std::string& path, platform::ErrorRecord& error) {
    reader_.reset();
    device_ = std::make_unique<CFileDevice>(FileOptions(path, kUnpaced));
    if (!device_->Open(error)) {
        device_.reset();
        return false;
    }
    struct stat st {};
    size_ = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    reader_ = std::make_unique<LineReader>(device_.get());
    reader_->SetReadSize(LineReader::kLargeChunk);  // read once, as fast as it goes
    return true;
}

bool COverlayLoader::Start(IOverlaySink& sink, const OverlayFormat& format, const BrokenDownTime& loaderDate,
                           Progress progress, Finished finished) {
    if (!reader_ || worker_.joinable()) return false;
    done_.Reset();
    worker_ = std::thread(
        [this, &sink, format, loaderDate, progress = std::move(progress), finished = std::move(finished)] {
            const Result r = Loop(sink, format, loaderDate, progress);
            if (finished) finished(r);
            done_.Set();
        });
    return true;
}

COverlayLoader::Result COverlayLoader::Run(IOverlaySink& sink, const OverlayFormat& format,
                                           const BrokenDownTime& loaderDate, const Progress& progress) {
    if (!reader_) return {};
    return Loop(sink, format, loaderDate, progress);
}

COverlayLoader::Result COverlayLoader::Loop(IOverlaySink& sink, const OverlayFormat& format,
                                            const BrokenDownTime& loaderDate, const Progress& progress) {
    COverlayReader reader(*reader_, format, loaderDate);
    Result r;
    // A sink that takes batches stores them on a second thread while the reading goes on.
    COverlayStoreRelay relay(sink);
    IOverlaySink& target = sink.OverlayBatch() > 1 && relay.Start() ? relay : sink;
    while (!cancel_.load()) {
        const bool more = reader.Step(target);
        if (progress) progress(reader_->Consumed(), size_);
        if (!more) break;
    }
    reader.Flush(target);  // what a cancelled load read before it stopped
    relay.Finish();        // every record read is with the sink before the end is told
    r.cancelled = cancel_.load();
    r.endedEarly = reader.EndedEarly();
    r.records = reader.Records();
    r.problems = reader.Summary();
    if (progress) progress(reader_->Consumed(), size_);
    return r;
}

void COverlayLoader::Cancel() {
    cancel_ = true;
    if (reader_) reader_->Stop();
}

bool COverlayLoader::Wait(std::int64_t timeoutMs) {
    if (!worker_.joinable()) return true;
    if (!done_.Wait(timeoutMs)) return false;
    worker_.join();
    return true;
}

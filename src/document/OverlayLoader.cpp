#include "document/OverlayLoader.h"

#include "document/OverlayStoreRelay.h"

#include <sys/stat.h>
#include <unistd.h>

#include "link/DeviceOptions.h"
#include "link/FileDevice.h"
#include "link/LineReader.h"
#include "platform/RegularFile.h"

namespace {
// Records per minute that mean "no pacing" for a file device.
constexpr std::int32_t kUnpaced = 1000000;

// The file device over the descriptor that the regular-file check opened, so that what is read is
// the file that was checked, even if the path is replaced meanwhile.
class CheckedFileDevice : public CFileDevice {
public:
    CheckedFileDevice(const std::string& path, int fd) : CFileDevice(FileOptions(path, kUnpaced)), fd_(fd) {}
    ~CheckedFileDevice() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Open(platform::ErrorRecord&) override {
        CloseHandle();
        handle_ = fd_;
        fd_ = -1;
        endOfData_ = false;
        state_ = kOpen;
        return handle_ >= 0;
    }

private:
    int fd_;
};
}  // namespace

COverlayLoader::COverlayLoader() = default;

COverlayLoader::~COverlayLoader() {
    Cancel();
    if (worker_.joinable()) worker_.join();
}

bool COverlayLoader::Open(const std::string& path, platform::ErrorRecord& error) {
    reader_.reset();
    device_.reset();
    // Only a regular file: a FIFO would block the open (on the dialog's thread), and a device such
    // as /dev/zero never ends.
    const int fd = platform::OpenRegularFile(path, error);
    if (fd < 0) return false;
    struct stat st {};
    size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    device_ = std::make_unique<CheckedFileDevice>(path, fd);
    device_->Open(error);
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

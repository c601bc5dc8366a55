#pragma once
// One job of the historian as a data file: the device hands the logger-text driver the job's
// header, records and comments as the text of a data file (comma-separated header block, one
// "MM/DD/YY,HH:MM:SS,v,..." line per record, "##,text" comments), in the order of the site's
// stream, so that playback, the chart, reports and exports take it exactly as they take the
// site's own data file. A header the site sent again unchanged (a reconnection) is left out, as
// the data file leaves it out; a header that changed comes at its place in the stream.
//
// It is a file device (CFileDevice) in CSV mode: the driver's reader waits for room rather than
// dropping records, and the document treats it as a data file played back. Open connects and
// starts one COPY of the job's records in the order of their positions; Read formats rows as the
// driver asks for bytes, so a day of a job is never held whole in memory. Cancel wakes a blocked
// Open or Read at once.
#include <deque>
#include <memory>
#include <string>

#include "historian/PgConnection.h"
#include "link/FileDevice.h"
#include "platform/WakeFd.h"

namespace historian {

struct HistorianJobOptions : FileOptions {
    HistorianJobOptions() = default;
    HistorianJobOptions(std::string conninfo, std::int64_t job, std::int32_t rate);
    std::unique_ptr<DeviceOptions> Clone() const override {
        return std::make_unique<HistorianJobOptions>(*this);
    }

    std::string conninfo;
    std::int64_t job = 0;
};

class HistorianDevice : public CFileDevice {
public:
    explicit HistorianDevice(const HistorianJobOptions& options);
    ~HistorianDevice() override;

    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    int Read(void* buffer, int length) override;
    void Cancel(int code) override;

    const HistorianJobOptions& JobOptions() const {
        return static_cast<const HistorianJobOptions&>(GetOptions());
    }

private:
    struct Note {
        std::int64_t seq = 0;
        std::string text;  // a whole header block or comment line, CR LF ended
    };
    bool Fail(platform::ErrorRecord& out, std::string text);
    bool LoadNotes(platform::ErrorRecord& out);
    // Formats at least `want` bytes into text_ (less at the end of the job); false on failure.
    bool Produce(std::size_t want);
    void TakeNotesBefore(std::int64_t seq);

    PgConnection db_;
    platform::WakeFd wake_;
    std::deque<Note> notes_;  // headers and comments in stream order
    std::string text_;        // formatted, not yet read
    std::size_t offset_ = 0;
    bool copying_ = false;
    bool headerSeen_ = false;  // the COPY's file header
    bool finished_ = false;
};

}  // namespace historian

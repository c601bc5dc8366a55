#pragma once
// A data file read for playback. End of file gives 0 with EndOfData set; a paused device answers
// -2 to reads without moving the file position.
#include "link/Device.h"

class CFileDevice : public CDevice {
public:
    explicit CFileDevice(const FileOptions& options);
    ~CFileDevice() override;

    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    bool IsFileSource() const override { return true; }
    bool PrepareWait() override { return false; }
    bool Pause() override;
    bool Resume() override;

    // Set by the creator when the file is a data file (comma-separated header).
    void SetCsvMode(bool csv) { csvMode_ = csv; }
    bool CsvMode() const { return csvMode_; }

    const FileOptions& Options() const { return static_cast<const FileOptions&>(GetOptions()); }

private:
    bool csvMode_ = false;
};

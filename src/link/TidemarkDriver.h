#pragma once
// The driver of the logger's text protocol: header blocks ("#" lines, or the data file's "#,"
// lines in CSV mode), data lines, "##" comment lines. Also the login of the cloud relay (mode 2)
// and the refusal of firmware older than 8.6v.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "jobdata/JobHeaderParser.h"
#include "link/LoggerProtocol.h"
#include "link/TidemarkBaseDriver.h"
#include "platform/UiHost.h"

class CTidemarkDriver : public CTidemarkBaseDriver {
public:
    enum Mode : int { kLoggerMode = 0, kRemoteViewerMode = 1, kRelayMode = 2 };
    static constexpr int kLineSize = 1024;         // header and data lines: 1023 bytes
    static constexpr int kCommentLineSize = 4096;  // comment lines: 4095 bytes
    static constexpr std::int64_t kJumpSeconds = 86400;
    // How long the relay login waits for the answer when the device has no receive time-out.
    static constexpr int kLoginAnswerTimeoutMs = 10000;
    // How long a viewer without a password waits for a refusal before it takes the server for one
    // without a password that has nothing to send yet.
    static constexpr int kNoPasswordAnswerMs = 2000;
    // The whole login exchange (relay or remote viewer), however the peer drips its answer.
    static constexpr int kLoginDeadlineMs = 10000;

    // ui shows the firmware refusal (may be null: nothing shown).
    CTidemarkDriver(IDataHandler* handler, std::unique_ptr<CDevice> device, int mode,
                    platform::IUiHost* ui = nullptr);
    ~CTidemarkDriver() override;

    // In relay mode, logs in first; a refused login fails with its text in GetError.
    bool Start() override;
    int ReadItem() override;
    // Writes the pending output text to the device.
    void SendPending() override;

    // Text to be written to the device by the reader thread before its next step.
    void AddPendingOutput(std::string_view text);
    int Mode() const { return mode_; }

    // The relay's login exchange on the device (done by Start in relay mode). False with the
    // refusal or failure text in error.
    bool RelayLogin(std::string& error);
    // In remote-viewer mode: sends "password:TEXT" (empty without a password) and takes the data
    // server's "ok"; false with the refusal in error. A server without a password starts its
    // stream at once, which is left to the reader.
    bool ViewerLogin(std::string& error);
    // Lines that gave nothing (neither header, comment nor record: text that does not parse, and
    // data lines longer than kLineSize - 1 bytes, which are dropped rather than cut); blank lines
    // are not counted. Any thread.
    std::uint64_t SkippedLines() const { return skippedLines_; }
    std::uint64_t OverLongLines() const { return overLongLines_; }
    // The bound of the whole login exchange; 0 or less keeps kLoginDeadlineMs.
    void SetLoginDeadlineMs(int ms) { loginDeadlineMs_ = ms > 0 ? ms : kLoginDeadlineMs; }

private:
    // One line of a login answer without its line end (the last 255 bytes of a longer one); false
    // when the input ended or failed first, or the login's deadline passed (timedOut set).
    bool ReadAnswerLine(std::string& answer, std::chrono::steady_clock::time_point deadline, bool& timedOut);
    // The text of a login that ran past its deadline.
    std::string LoginDeadlineText(const char* peer) const;
    int ReadCommentLine();
    int ReadHeaderBlock();
    void FeedHeaderLine(const char* line, std::size_t length);
    int ReadDataLine();
    // The time-jump filter: queues the record (and a held one) or holds it. 1 when the record was
    // queued.
    int Deliver(const Data& record);
    void QueueAsLast(const Data& record);
    bool FlushHeld();
    // A played-back file ran out (its last line may lack a line end).
    bool FileEnded() const;

    int mode_;
    int loginDeadlineMs_ = kLoginDeadlineMs;
    std::atomic<std::uint64_t> skippedLines_{0};
    std::atomic<std::uint64_t> overLongLines_{0};
    platform::IUiHost* ui_;
    std::mutex pendingMutex_;
    std::string pending_;

    JobHeaderParser parser_;
    DataLineParser lineParser_;
    char line_[kCommentLineSize]{};  // cleared once: numbers near a line's end are read ahead into it
    Data record_;                    // the data line being parsed
    bool haveLast_ = false;
    Data last_;  // time fields of the last delivered record
    bool held_ = false;
    Data heldRecord_;
};

#pragma once
// Client of the logger's configuration service (TCP port 5009): firmware version, SD-card files,
// clock, variable set-up, zeroing, values, comments and alarm states. A plain object created for
// one task: it owns one socket and no thread, and every operation blocks until the logger has
// answered or the time-out has passed. Failures never throw: each operation records the last
// error, calls the error callback and returns its failure value.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/SocketClient.h"
#include "platform/ErrorRecord.h"
#include "platform/FileIo.h"
#include "utility/UtilityProtocol.h"

class CStravikUtility {
public:
    static constexpr int UTILITY_PORT = utility::kUtilityPort;
    using ProgressCallback = std::function<void(int step, int steps)>;
    using ErrorCallback = std::function<void(const std::string& text)>;
    // GetFile's progress: kind 0 announces the total in kilobytes, kind 1 the kilobytes so far.
    using FileProgress = std::function<void(int kind, long long kilobytes)>;

    // autoConnect: every operation opens its own connection and closes it when done.
    explicit CStravikUtility(bool autoConnect, bool captureReceived = false);
    virtual ~CStravikUtility();
    CStravikUtility(const CStravikUtility&) = delete;
    CStravikUtility& operator=(const CStravikUtility&) = delete;

    virtual bool GetFirmwareVersion(utility::FirmwareVersion& out);
    // Runs the connect sequence; false with the error recorded.
    virtual bool Connect();
    virtual void Disconnect();
    // A host name (resolved to IPv4) or a dotted IPv4 address; turns the cloud relay off. False
    // (address unset) when it is neither.
    virtual bool SetHost(const std::string& host);
    virtual const platform::ErrorRecord& GetError() const { return error_; }
    virtual bool IsOpen() const { return socket_.IsConnected(); }
    // Applied at the next connect (connect and every receive); 0 s 0 µs keeps the default 5 s.
    virtual void SetTimeout(int seconds, int microseconds);

    // The longest one operation's whole exchange may take (connect, relay login, greeting, every
    // reply), whatever the peer sends meanwhile; 0 or less keeps the default. The per-receive
    // time-out alone never ends an exchange with a peer that drips a byte at a time.
    static constexpr int kDefaultExchangeSeconds = 30;
    void SetExchangeLimit(int seconds) {
        exchangeMs_ = (seconds > 0 ? seconds : kDefaultExchangeSeconds) * 1000;
    }
    void SetExchangeLimitMs(int ms) { exchangeMs_ = ms > 0 ? ms : kDefaultExchangeSeconds * 1000; }
    // The same for GetFile's transfer once the size is known (a large file takes a while).
    static constexpr int kDefaultTransferSeconds = 600;
    void SetTransferLimitMs(int ms) { transferMs_ = ms > 0 ? ms : kDefaultTransferSeconds * 1000; }
    // The file system calls of GetFile's local file (tests fail them as a full disk does); null:
    // the system's. Not owned.
    void SetFileIo(platform::FileIo* io) { fileIo_ = io; }
    // The largest file GetFile takes: a larger announced size is refused before anything is
    // written, and a transfer without a usable size stops there.
    static constexpr long long kDefaultMaxDownloadBytes = 256LL * 1024 * 1024;
    void SetMaxDownloadBytes(long long bytes) { maxDownload_ = bytes > 0 ? bytes : kDefaultMaxDownloadBytes; }
    long long MaxDownloadBytes() const { return maxDownload_; }

    // A descriptor that becomes readable when the operation must stop (Ctrl+C in the command
    // line): every wait on the logger or its FTP server watches it; -1: none.
    void SetCancelFd(int fd) {
        cancelFd_ = fd;
        socket_.SetCancelFd(fd);
    }
    int CancelFd() const { return cancelFd_; }
    // The pauses that give an older logger time between its replies (listing, download); off for
    // a peer that needs none, such as the fuzz targets' socket. A cancel cuts a pause short.
    void SetPacing(bool on) { pacing_ = on; }

    // The service's port (5009); tests point it at a port the system assigned.
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }
    // The dotted address in use ("" when unset).
    std::string Address() const;
    // Connects through the cloud relay: its login carries the company id, box name and password.
    bool SetCloudRelay(const std::string& server, int companyId, const std::string& boxName,
                       const std::string& password);
    // Where the SD card's FTP server is; an empty host means the logger's own address.
    void SetFtpServer(const std::string& host, int port) {
        ftpHost_ = host;
        ftpPort_ = port;
    }
    void SetProgressCallback(ProgressCallback cb) {
        progress_ = cb ? std::move(cb) : [](int, int) {};
    }
    void SetErrorCallback(ErrorCallback cb) {
        onError_ = cb ? std::move(cb) : [](const std::string&) {};
    }
    // Whether the last connect's greeting held the newer logger's prompt.
    bool HasPrompt() const { return hasPrompt_; }
    // Reply lines dropped for their length (longer than the socket client's line buffer).
    long long DroppedLines() const { return socket_.DroppedLines(); }
    // Received bytes while capturing (captureReceived).
    const std::string& CapturedText() const { return socket_.CaptureText(); }

    // Without autoConnect: takes over a connected stream socket on which the greeting was already
    // exchanged (the fuzz targets' seam: one end of a socketpair), prompt telling its kind.
    void AdoptConnection(int fd, bool prompt) {
        socket_.Adopt(fd);
        socket_.SetTimeout(timeoutSeconds_, timeoutMicroseconds_);
        hasPrompt_ = prompt;
    }

    // 1 prompt seen, 0 not, -1 connection failed.
    int ProbeController();
    // 1, -2 (connect failed) or -3 (other socket error); always closes afterwards.
    int TestConnection();
    // Lines up to and including "Done": 1, -2 or -4.
    int ListFiles(std::vector<std::string>& lines);
    // Downloads a file into folder; 1 when the announced size arrived, 0 local file error
    // (error filled, logger not contacted), -2, -4 (transfer ended early) or -5 (local write).
    // An existing local file is replaced only by a complete download; what arrived of a failed
    // one is kept as NAME.partial (named in error).
    int GetFile(const std::string& remoteName, const std::string& localFolder, const FileProgress& progress,
                platform::ErrorRecord& error);
    // Sets the logger's clock to local time now: 1 (reply in *reply), 0 empty reply, -2 or -3.
    int SetClock(std::string* reply = nullptr);
    // 1, -1 (send failed), -2, -3 or -5 (FTP failure on a newer logger).
    int EraseAllFiles();
    // Variable 10's set-up: 0, -2, -4 or -5.
    int ReadVariableSetup(utility::VariableSetupRecord& out);
    // 0, -1 or -2.
    int WriteVariableSetup(const utility::VariableSetupRecord& record);
    // 100 records: 0, -2, -4 or -5.
    int ReadAllVariableSetups(std::vector<utility::VariableSetupRecord>& out);
    // index 0..255: 0, -1 or -2.
    int WriteVariable(int index, const utility::VariableSetupRecord& record);
    bool ZeroVariables(const std::vector<int>& indices, std::vector<int>& notZeroed);
    bool UndoZero(const std::vector<int>& indices);
    bool SetVariableValues(const std::vector<std::pair<int, double>>& values);
    bool SendComments(const std::vector<std::string>& texts);
    bool SendAlarmStates(char letter, const std::vector<int>& indices,
                         std::vector<int>* notAcknowledged = nullptr);

private:
    class Session;
    void ConnectSequence();
    void RelayLogin();
    void RecordError(int code, const std::string& text);
    // A socket failure keeps its system code; any other failure records code 0.
    void RecordException(const std::exception& e);
    // Accumulates up to 512 bytes until CR LF "Done".
    void WaitForDone();
    // Sends each command in turn and waits for its "Done"; on a failure fills failed with the
    // failing position and every one after it.
    bool RunCommands(const std::vector<std::string>& commands, std::vector<int>* failed,
                     const std::vector<int>* keys);
    int WriteRecord(char command, int index, const utility::VariableSetupRecord& record);
    int EraseOverFtp();

    CSocketClient socket_;
    bool autoConnect_;
    bool captureReceived_;
    bool hasPrompt_ = false;
    bool tcpOpened_ = false;  // the last connect got as far as an open TCP connection
    int port_ = UTILITY_PORT;
    std::uint32_t address_ = 0;  // network byte order; 0 = not set
    bool relay_ = false;
    int relayCompanyId_ = 0;
    std::string relayBox_;
    std::string relayPassword_;
    int timeoutSeconds_ = 5;
    int timeoutMicroseconds_ = 0;
    int exchangeMs_ = kDefaultExchangeSeconds * 1000;
    int transferMs_ = kDefaultTransferSeconds * 1000;
    long long maxDownload_ = kDefaultMaxDownloadBytes;
    platform::FileIo* fileIo_ = nullptr;
    std::string ftpHost_;
    int ftpPort_ = utility::kFtpPort;
    int cancelFd_ = -1;
    bool pacing_ = true;
    platform::ErrorRecord error_;
    ProgressCallback progress_ = [](int, int) {};
    ErrorCallback onError_ = [](const std::string&) {};
};

/*
 * Drives the logger's text command protocol over socket_, either directly or through a cloud
 * relay, and turns each operation into a return code plus error_. Every operation opens a Session,
 * which sets the overall deadline and, when autoConnect_ is on, connects (reading the greeting,
 * which sets hasPrompt_) and disconnects when the scope ends. Command batches go through
 * RunCommands, which sends each command and then reads until HasDone accepts the reply. hasPrompt_
 * picks the protocol form: a single zero command for all indices, and erasing over FTP with
 * LoggerFtpClient. Every error passes through RecordError, which stores it and calls onError_.
 */
#include "utility/StravikUtility.h"

#include "utility/DownloadFile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "link/DeviceOptions.h"
#include "link/LoggerProtocol.h"
#include "platform/Numbers.h"
#include "platform/SystemError.h"
#include "utility/DownloadFile.h"
#include "utility/LoggerFtp.h"

using namespace utility;

namespace {

// Sleeps ms, or less when cancelFd becomes readable.
void Pause(int ms, int cancelFd) {
    // Without a cancel descriptor, there is nothing to wake on, so a plain sleep is used.
    if (cancelFd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{cancelFd, POLLIN, 0};
        // Each pass polls only for the time that is left. A signal (EINTR) starts another pass, so
        // a 2000 ms pause interrupted after 600 ms polls again for about 1400 ms. A readable
        // descriptor or any other poll error ends the pause early.
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0 || (n < 0 && errno != EINTR)) return;
    }
}

// IPv4 of a host name or dotted address, network byte order; 0 when it has none.
std::uint32_t ResolveIpv4(const std::string& host) {
    if (host.empty()) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    std::uint32_t address = 0;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        // Only the first IPv4 result is used.
        address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(found);
    }
    // If name resolution gave nothing, the text is tried as a dotted IPv4 address.
    if (address == 0) {
        in_addr a{};
        if (::inet_pton(AF_INET, host.c_str(), &a) == 1) address = a.s_addr;
    }
    return address;
}

std::string Dotted(std::uint32_t address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

}  // namespace

// Opens the connection of an auto-connecting operation and closes it at the end of the scope.
class CStravikUtility::Session {
public:
    // ok_ is worked out in the initializer. The deadline is always set, and a connection is only
    // made when autoConnect_ is on. Without autoConnect_, ok_ is true and the operation uses
    // whatever connection is already open.
    explicit Session(CStravikUtility& u) : u_(u), ok_(StartDeadline(u) && (!u.autoConnect_ || u.Connect())) {}
    ~Session() {
        // The deadline is cleared even when no connection was made here, so a later direct socket
        // call does not inherit it.
        if (u_.autoConnect_) u_.Disconnect();
        u_.socket_.SetDeadline(0);
    }
    bool ok() const { return ok_; }

private:
    // Every operation's exchange, connect included, has one overall deadline.
    static bool StartDeadline(CStravikUtility& u) {
        u.socket_.SetDeadline(u.exchangeMs_);
        return true;
    }
    CStravikUtility& u_;
    bool ok_;
};

CStravikUtility::CStravikUtility(bool autoConnect, bool captureReceived)
    : autoConnect_(autoConnect), captureReceived_(captureReceived) {}

// Closing the socket here means no connection outlives the object.
CStravikUtility::~CStravikUtility() {
    Disconnect();
}

bool CStravikUtility::SetHost(const std::string& host) {
    // relay_ is cleared here, so SetCloudRelay has to set it again after calling SetHost.
    relay_ = false;
    address_ = ResolveIpv4(host);
    if (address_ == 0) {
        RecordError(0, "The logger address \"" + host + "\" is neither a host name nor an IPv4 address");
        return false;
    }
    return true;
}

bool CStravikUtility::SetCloudRelay(const std::string& server, int companyId, const std::string& boxName,
                                    const std::string& password) {
    // The relay credentials are stored before the host is resolved, and relay_ ends up true even
    // if the server name could not be resolved.
    relayCompanyId_ = companyId;
    relayBox_ = boxName;
    relayPassword_ = password;
    const bool ok = SetHost(server);
    relay_ = true;
    return ok;
}

std::string CStravikUtility::Address() const {
    return address_ ? Dotted(address_) : std::string();
}

void CStravikUtility::SetTimeout(int seconds, int microseconds) {
    // No wait may be unbounded: a time-out of nothing (or less) keeps the default of 5 s.
    if (seconds < 0) seconds = 0;
    if (microseconds < 0) microseconds = 0;
    // For example, (0, 0) gives 5 s, and (-3, 500) gives 0 s and 500 µs.
    if (seconds == 0 && microseconds == 0) seconds = 5;
    timeoutSeconds_ = seconds;
    timeoutMicroseconds_ = microseconds;
}

void CStravikUtility::RecordError(int code, const std::string& text) {
    error_ = {true, code, text};
    // Every recorded error is also passed to onError_.
    onError_(text);
}

void CStravikUtility::RecordException(const std::exception& e) {
    const auto* socketError = dynamic_cast<const socket_exception*>(&e);
    // Only a socket_exception carries a code; any other exception is recorded with code 0.
    RecordError(socketError ? socketError->code() : 0, e.what());
}

bool CStravikUtility::Connect() {
    // tcpOpened_ tells TestConnection whether a failure came before the TCP connection was made or
    // after it.
    tcpOpened_ = false;
    if (address_ == 0) {
        RecordError(0, "No logger address has been set");
        return false;
    }
    try {
        ConnectSequence();
        return true;
    } catch (const std::exception& e) {
        RecordError(0, e.what());
        // After a failure partway through, the socket is closed so that the next attempt starts
        // clean.
        socket_.Close();
        return false;
    }
}

void CStravikUtility::ConnectSequence() {
    hasPrompt_ = false;
    tcpOpened_ = false;
    socket_.SetTimeout(timeoutSeconds_, timeoutMicroseconds_);
    // The socket is set up before connecting, and a stale connection is closed first. progress_
    // reports steps 1 to 3 of 3.
    socket_.SetDiscardOnSend(true);
    progress_(1, 3);
    if (socket_.IsConnected()) socket_.Close();
    socket_.Connect(Dotted(address_), port_);
    tcpOpened_ = true;
    // A relay must accept the login before the logger's greeting line is read, so this step comes
    // between the connect and the greeting.
    if (relay_) RelayLogin();
    progress_(2, 3);
    char line[1024];
    socket_.ReadLine(line, sizeof line);
    // Whether the greeting has a prompt decides, for later operations, between the FTP and the
    // older command forms.
    hasPrompt_ = GreetingHasPrompt(line);
    progress_(3, 3);
    // Capture is turned on only after the greeting, so the greeting is never captured.
    if (captureReceived_) socket_.SetCapture(true);
}

void CStravikUtility::RelayLogin() {
    TcpOptions o;
    o.companyId = relayCompanyId_;
    o.boxName = relayBox_;
    o.password = relayPassword_;
    socket_.Send(FormatRelayLogin(o));
    char answer[1024];
    socket_.ReadLine(answer, sizeof answer);
    std::string refusal;
    // An accepted answer returns. Otherwise, an answer that starts with 'e' and whose text from
    // the fourth character on begins with 401 is a password refusal, and any other refusal is a
    // socket error. Both carry the refusal text.
    if (InterpretRelayAnswer(answer, refusal)) return;
    const std::string_view a = answer;
    if (a.size() > 3 && a[0] == 'e' && platform::LeadingInt(a.substr(3)) == 401)
        throw password_exception(refusal);
    throw socket_exception(refusal, 0);
}

void CStravikUtility::Disconnect() {
    socket_.Close();
}

void CStravikUtility::WaitForDone() {
    constexpr std::size_t kLimit = 512;
    std::string reply;
    char piece[kLimit];
    while (!HasDone(reply)) {
        // Each read asks only for the space still left, so the reply never goes past 512 bytes.
        // When 500 bytes have arrived, the next read asks for at most 12. A full buffer that
        // HasDone still rejects throws an exception.
        if (reply.size() >= kLimit) throw socket_exception("The logger's reply did not end with \"Done\"", 0);
        reply.append(piece, socket_.ReceiveSome(piece, kLimit - reply.size()));
    }
}

bool CStravikUtility::RunCommands(const std::vector<std::string>& commands, std::vector<int>* failed,
                                  const std::vector<int>* keys) {
    // i is declared outside the loop so that the catch block still knows which command failed.
    std::size_t i = 0;
    try {
        for (; i < commands.size(); ++i) {
            socket_.Send(commands[i]);
            WaitForDone();
        }
        return true;
    } catch (const std::exception& e) {
        RecordException(e);
    }
    // keys must line up with commands. If there are 4 commands and the third fails (i = 2),
    // keys[2] and keys[3] are appended to failed. failed is not cleared here, so callers clear it
    // first.
    if (failed && keys)
        for (std::size_t j = i; j < keys->size(); ++j) failed->push_back((*keys)[j]);
    return false;
}

int CStravikUtility::ProbeController() {
    // Returns -1 when no connection could be made, 1 when the greeting had a prompt, and 0
    // otherwise.
    Session s(*this);
    if (!s.ok()) return -1;
    return hasPrompt_ ? 1 : 0;
}

int CStravikUtility::TestConnection() {
    // Connects whatever autoConnect_ says, and always disconnects afterwards. kSocketError means
    // TCP connected but a later step, such as the relay login or the greeting, failed.
    socket_.SetDeadline(exchangeMs_);
    const bool ok = Connect();
    const int result = ok ? kOk : tcpOpened_ ? kSocketError : kConnectFailed;
    Disconnect();
    socket_.SetDeadline(0);
    return result;
}

bool CStravikUtility::GetFirmwareVersion(FirmwareVersion& out) {
    Session s(*this);
    if (!s.ok()) return false;
    try {
        socket_.Send("help\r\n");
        char line[512];
        int others = 0;
        // Lines starting with '#' are skipped. The loop stops at the second line that does not
        // start with '#', and that line is the one parsed for the version.
        while (others < 2) {
            socket_.ReadLine(line, sizeof line);
            if (line[0] != '#') ++others;
        }
        FirmwareVersion v;
        const bool found = ParseFirmwareLine(line, v);
        // Drain removes the rest of the help text so that it cannot mix into the next reply.
        socket_.Drain();
        if (!found) {
            RecordError(0, std::string("The logger's help did not name a firmware version: ") + line);
            return false;
        }
        // The kind of controller comes from the greeting, not from the help text.
        v.newerController = hasPrompt_;
        out = v;
        return true;
    } catch (const std::exception& e) {
        RecordException(e);
    }
    return false;
}

int CStravikUtility::ListFiles(std::vector<std::string>& lines) {
    lines.clear();
    Session s(*this);
    if (!s.ok()) return kConnectFailed;
    try {
        socket_.Send("9");
        // With pacing_ on, the code waits 2 s before reading and 100 ms before each line; a
        // readable cancel descriptor cuts either wait short.
        if (pacing_) Pause(2000, cancelFd_);
        char line[1024];
        do {
            if (pacing_) Pause(100, cancelFd_);
            socket_.ReadLine(line, sizeof line);
            lines.emplace_back(line);
        } while (lines.back() != "Done");
        return kOk;
    } catch (const std::exception& e) {
        // A marker line is added only if part of a listing had already arrived.
        if (!lines.empty()) lines.emplace_back("ERROR: timeout occurred");
        RecordException(e);
        return kReceiveFailed;
    }
}

int CStravikUtility::GetFile(const std::string& remoteName, const std::string& localFolder,
                             const FileProgress& progress, platform::ErrorRecord& error) {
    error = {};
    // The name comes from the logger: it must not lead the download out of the chosen folder.
    if (!IsPlainFileName(remoteName)) {
        error = {true, EINVAL,
                 "The file name \"" + remoteName +
                     "\" is not a plain file name (it holds a folder, \"..\" or a control character); "
                     "it was not downloaded"};
        RecordError(error.code, error.message);
        return 0;
    }
    // The local file is opened before connecting, so a local failure never involves the logger.
    const std::string path = LocalFilePath(localFolder, remoteName);
    // Into a temporary file beside the local one, which it replaces only once the whole file has
    // arrived: a failed connection or transfer leaves an earlier copy as it was.
    DownloadFile file(fileIo_ ? *fileIo_ : platform::SystemFileIo());
    platform::ErrorRecord opened;
    if (!file.Open(path, opened)) {
        error = {true, opened.code,
                 "Error occurred while creating local file " + path + ". Error details: " + opened.message};
        RecordError(error.code, error.message);
        return 0;
    }
    int result = kReceiveFailed;
    {
        // The Session is scoped so that the disconnect happens before the commit below.
        Session s(*this);
        if (!s.ok()) {
            error = error_;
            return kConnectFailed;
        }
        try {
            socket_.Send("3 " + remoteName);
            if (pacing_) Pause(250, cancelFd_);
            // A 2 s time-out bounds the wait for the size reply, and it is put back to the
            // configured value afterwards.
            socket_.SetTimeout(2, 0);
            char buffer[1024];
            const std::size_t n = socket_.ReceiveSome(buffer, 256);
            const std::string sizeText(buffer, n);
            const long long size = ParseFileSize(sizeText);
            // A size counts as announced only when the reply's leading number is at least 1; such
            // a size above maxDownload_ is refused before any data is asked for.
            const bool announced = platform::LeadingDouble(sizeText) >= 1;
            if (announced && platform::LeadingDouble(sizeText) > static_cast<double>(maxDownload_)) {
                error = {true, EFBIG,
                         "The logger announced " + sizeText.substr(0, sizeText.find_first_of("\r\n")) +
                             " bytes for \"" + remoteName + "\", more than the largest download allowed (" +
                             std::to_string(maxDownload_) + " bytes); it was not downloaded"};
                RecordError(error.code, error.message);
                socket_.SetTimeout(timeoutSeconds_, timeoutMicroseconds_);
                return kFileError;
            }
            // Without a usable size the transfer still stops at the largest download allowed.
            const long long limit = announced ? size : maxDownload_;
            // From here on, the transfer limit is the overall deadline, replacing the exchange
            // deadline that the Session set.
            socket_.SetDeadline(transferMs_);
            // Progress gets phase 0 with the total in KiB (5000 bytes gives 4), then phase 1 with
            // the KiB received so far.
            if (progress) progress(0, size / 1024);
            long long total = 0;
            for (;;) {
                // A known size ends the transfer when it has arrived; otherwise it runs until the
                // logger stops answering.
                if (announced && total >= size) {
                    result = kOk;
                    break;
                }
                if (!announced && total >= limit) {
                    error = {true, EFBIG,
                             "The logger sent " + std::to_string(total) + " bytes of \"" + remoteName +
                                 "\" without announcing a size; the download stopped at the largest allowed"};
                    RecordError(error.code, error.message);
                    result = kReceiveFailed;
                    break;
                }
                // Each "0" asks the logger for the next block.
                socket_.Send("0");
                // Bytes beyond the announced size are not part of the file.
                const std::size_t got = static_cast<std::size_t>(std::min<long long>(
                    static_cast<long long>(socket_.ReceiveSome(buffer, sizeof buffer)), limit - total));
                total += static_cast<long long>(got);
                if (progress) progress(1, total / 1024);
                platform::ErrorRecord written;
                if (got > 0 && !file.Write(buffer, got, written)) {
                    const int code = written.code ? written.code : EIO;
                    error = {true, code, platform::FormatSystemError("writing local file " + path, code)};
                    RecordError(error.code, error.message);
                    result = kFileError;
                    break;
                }
            }
        } catch (const std::exception& e) {
            RecordError(0, e.what());
            error = error_;
            result = kReceiveFailed;
        }
        // The configured time-out replaces the 2 s one, whether the transfer succeeded or failed.
        socket_.SetTimeout(timeoutSeconds_, timeoutMicroseconds_);
    }
    platform::ErrorRecord committed;
    // Commit is only tried after the whole file has arrived.
    if (result == kOk && !file.Commit(committed)) {
        const int code = committed.code ? committed.code : EIO;
        error = {true, code, platform::FormatSystemError("writing local file " + path, code)};
        RecordError(error.code, error.message);
        result = kFileError;
    }
    if (result != kOk) {
        // What arrived is kept beside the file, never under its name.
        const std::string partial = file.KeepPartial();
        // The note about the partial file is only added to an error that was actually set.
        if (error.failed) error.message += PartialNote(partial);
    }
    // With pacing_ on, the logger gets a 1 s rest after any result that is not negative.
    if (result >= 0 && pacing_) Pause(1000, cancelFd_);
    return result;
}

int CStravikUtility::SetClock(std::string* reply) {
    if (reply) reply->clear();
    Session s(*this);
    if (!s.ok()) return kConnectFailed;
    try {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        socket_.Send(FormatClockCommand(local));
        char buffer[1024];
        // One byte is left spare in the buffer, and whatever the first read returns becomes the
        // reply.
        const std::size_t n = socket_.ReceiveSome(buffer, sizeof buffer - 1);
        if (reply) reply->assign(buffer, n);
        return kOk;
    } catch (const socket_exception& e) {
        if (e.code() == CSocketClient::kNotConnectedCode) return 0;  // the logger closed without a word
        RecordError(e.code(), e.what());
    } catch (const std::exception& e) {
        RecordError(0, e.what());
    }
    return kSocketError;
}

int CStravikUtility::EraseAllFiles() {
    Session s(*this);
    if (!s.ok()) return kConnectFailed;
    // A logger with a prompt is erased file by file over FTP; the others get the single "K"
    // command, and no reply is awaited.
    if (hasPrompt_) return EraseOverFtp();
    try {
        socket_.Send("K");
        return kOk;
    } catch (const std::exception& e) {
        RecordException(e);
    }
    return kSendFailed;
}

int CStravikUtility::EraseOverFtp() {
    // This runs while the Session's connection is still open. A time-out of 0 or less becomes 5 s,
    // and the FTP host falls back to the logger's address when ftpHost_ is empty.
    const int seconds = timeoutSeconds_ > 0 ? timeoutSeconds_ : 5;
    LoggerFtpClient ftp(ftpHost_.empty() ? Address() : ftpHost_, ftpPort_, seconds);
    // A listing limit of 0 keeps LoggerFtpClient's default.
    ftp.SetLimits(exchangeMs_, transferMs_, 0, maxDownload_);
    ftp.SetCancelFd(cancelFd_);
    std::vector<std::string> names;
    bool connected = false;
    // An empty card lists no names and so ends with kOk.
    if (!ftp.ListNames(names, connected)) {
        RecordError(ftp.Error().code, ftp.Error().message);
        return kFileError;
    }
    // Every file is tried; the first failure is what the user is told.
    bool allDeleted = true;
    for (const auto& name : names) {
        if (ftp.Delete(name)) continue;
        if (allDeleted) RecordError(ftp.Error().code, ftp.Error().message);
        allDeleted = false;
    }
    return allDeleted ? kOk : kFileError;
}

int CStravikUtility::ReadVariableSetup(VariableSetupRecord& out) {
    Session s(*this);
    if (!s.ok()) return kConnectFailed;
    try {
        // Drain clears leftover bytes, so that the fixed-size reply read below starts at its
        // header.
        socket_.Drain();
        socket_.Send(FormatReadSetupCommand(kShutdownVariableIndex));
        std::string head(2 + kSetupSize, '\0');
        socket_.Receive(head.data(), head.size());
        // The reply must start with '8' followed by the index byte. It is read as exactly 2 +
        // kSetupSize bytes, and then as many bytes as kDoneLine holds.
        if (head[0] != '8' || head[1] != kShutdownVariableIndex)
            throw protocol_exception("Header did not have the correct index set");
        std::string tail(kDoneLine.size(), '\0');
        socket_.Receive(tail.data(), tail.size());
        const std::string problem = CheckReadSetupReply(head, tail, kShutdownVariableIndex, out);
        if (!problem.empty()) throw protocol_exception(problem);
        return 0;
    } catch (const protocol_exception& e) {
        RecordError(0, e.what());
        return kFileError;
    } catch (const std::exception& e) {
        RecordException(e);
    }
    return kReceiveFailed;
}

int CStravikUtility::ReadAllVariableSetups(std::vector<VariableSetupRecord>& out) {
    Session s(*this);
    if (!s.ok()) return kConnectFailed;
    try {
        socket_.Send("O");
        progress_(1, 2);
        // The reply has a fixed size and is followed by an exact done line. out is replaced only
        // after both pass every check.
        std::string reply(kReadAllReplySize, '\0');
        socket_.Receive(reply.data(), reply.size());
        std::string tail(kDoneLine.size(), '\0');
        socket_.Receive(tail.data(), tail.size());
        if (tail != kDoneLine) throw protocol_exception("Protocol error! End of command was not found");
        progress_(2, 2);
        std::vector<VariableSetupRecord> records;
        const std::string problem = CheckReadAllReply(reply, tail, records);
        if (!problem.empty()) throw protocol_exception(problem);
        out = std::move(records);
        return 0;
    } catch (const protocol_exception& e) {
        RecordError(0, e.what());
        return kFileError;
    } catch (const std::exception& e) {
        RecordException(e);
    }
    return kReceiveFailed;
}

int CStravikUtility::WriteVariableSetup(const VariableSetupRecord& record) {
    return WriteRecord('7', kShutdownVariableIndex, record);
}

int CStravikUtility::WriteVariable(int index, const VariableSetupRecord& record) {
    return WriteRecord('L', index, record);
}

int CStravikUtility::WriteRecord(char command, int index, const VariableSetupRecord& record) {
    // An invalid index or a protocol exception both record the error and return kConnectFailed.
    auto protocolError = [&](const std::string& details) {
        RecordError(0, "Error occurred while setting variable " + std::to_string(index) +
                           ".\r\nError details: " + details);
        return kConnectFailed;
    };
    // The index travels as one byte: anything else would write another variable.
    if (index < 0 || index > 255) return protocolError("the variable index must be between 0 and 255");
    Session s(*this);
    if (!s.ok()) return kConnectFailed;
    try {
        socket_.Send(FormatWriteCommand(command, index, record));
        constexpr std::size_t kLimit = 37;
        std::string reply;
        char piece[kLimit];
        // Reading stops at 37 bytes or once HasDone accepts the reply, and CheckWriteReply then
        // judges what arrived.
        while (reply.size() < kLimit && !HasDone(reply))
            reply.append(piece, socket_.ReceiveSome(piece, kLimit - reply.size()));
        if (!CheckWriteReply(reply, index)) {
            RecordError(-1, "Incorrect response received for write request");
            return kSendFailed;
        }
        return 0;
    } catch (const protocol_exception& e) {
        return protocolError(e.what());
    } catch (const std::exception& e) {
        RecordException(e);
    }
    return kSendFailed;
}

bool CStravikUtility::ZeroVariables(const std::vector<int>& indices, std::vector<int>& notZeroed) {
    notZeroed.clear();
    // An empty list returns true without connecting.
    if (indices.empty()) return true;  // never send an empty zero command
    Session s(*this);
    if (!s.ok()) {
        // If no connection could be made, every index is reported as not zeroed.
        notZeroed = indices;
        return false;
    }
    if (hasPrompt_) {
        // A logger with a prompt takes one command for all indices, so a failure leaves all of
        // them not zeroed.
        if (RunCommands({FormatZeroAllCommand(indices)}, nullptr, nullptr)) return true;
        notZeroed = indices;
        return false;
    }
    std::vector<std::string> commands;
    for (int i : indices) commands.push_back(FormatIndexCommand('Z', i));
    // Older loggers get one 'Z' command per index, and the indices from the first failing one on
    // are reported.
    return RunCommands(commands, &notZeroed, &indices);
}

bool CStravikUtility::UndoZero(const std::vector<int>& indices) {
    // As with zeroing, an empty list returns true without connecting; each index gets its own 'U'
    // command.
    if (indices.empty()) return true;
    Session s(*this);
    if (!s.ok()) return false;
    std::vector<std::string> commands;
    for (int i : indices) commands.push_back(FormatIndexCommand('U', i));
    return RunCommands(commands, nullptr, nullptr);
}

bool CStravikUtility::SetVariableValues(const std::vector<std::pair<int, double>>& values) {
    // Each pair of index and value becomes one command, and the whole batch stops at the first
    // failure.
    if (values.empty()) return true;
    Session s(*this);
    if (!s.ok()) return false;
    std::vector<std::string> commands;
    for (const auto& [index, value] : values) commands.push_back(FormatSetValueCommand(index, value));
    return RunCommands(commands, nullptr, nullptr);
}

bool CStravikUtility::SendComments(const std::vector<std::string>& texts) {
    // One comment command is sent for each text, and an empty list sends nothing.
    if (texts.empty()) return true;
    Session s(*this);
    if (!s.ok()) return false;
    std::vector<std::string> commands;
    for (const auto& t : texts) commands.push_back(FormatCommentCommand(t));
    return RunCommands(commands, nullptr, nullptr);
}

bool CStravikUtility::SendAlarmStates(char letter, const std::vector<int>& indices,
                                      std::vector<int>* notAcknowledged) {
    // The output list is cleared before anything else, so it only ever holds this call's indices.
    // On a connection failure it gets all of them, and on a command failure it gets those from the
    // first failing index on.
    if (notAcknowledged) notAcknowledged->clear();
    if (indices.empty()) return true;
    Session s(*this);
    if (!s.ok()) {
        if (notAcknowledged) *notAcknowledged = indices;
        return false;
    }
    std::vector<std::string> commands;
    for (int i : indices) commands.push_back(FormatIndexCommand(letter, i));
    return RunCommands(commands, notAcknowledged, &indices);
}

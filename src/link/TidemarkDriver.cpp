#include "link/TidemarkDriver.h"

#include <cstdlib>
#include <numeric>

#include "link/TcpDevice.h"
#include "platform/Utf8.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::int64_t Distance(std::int64_t a, std::int64_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

CTidemarkDriver::CTidemarkDriver(IDataHandler* handler, std::unique_ptr<CDevice> device, int mode,
                                 platform::IUiHost* ui)
    : CTidemarkBaseDriver(handler, std::move(device)), mode_(mode), ui_(ui) {}

CTidemarkDriver::~CTidemarkDriver() {
    Stop();
}

bool CTidemarkDriver::Start() {
    std::string error;
    if ((mode_ == kRelayMode && !RelayLogin(error)) || (mode_ == kRemoteViewerMode && !ViewerLogin(error))) {
        SetDriverError(0, error);
        return false;
    }
    return CTidemarkBaseDriver::Start();
}

bool CTidemarkDriver::RelayLogin(std::string& error) {
    CDevice* device = Device();
    const auto* tcpOptions = dynamic_cast<const TcpOptions*>(&device->GetOptions());
    const std::string login = FormatRelayLogin(tcpOptions ? *tcpOptions : TcpOptions());
    const int sent = device->Write(login.data(), static_cast<int>(login.size()));
    if (sent < 0) {
        error = device->GetError().message;
        return false;
    }
    if (sent < static_cast<int>(login.size())) {
        error = "Could not send complete password";
        return false;
    }

    // The relay answers at once; a relay that keeps silent, or drips its answer without ending the
    // line, must not hold the caller for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(loginDeadlineMs_);
    auto* tcp = dynamic_cast<CTcpDevice*>(device);
    const int savedTimeout = tcp ? tcp->ReceiveTimeout() : 0;
    if (tcp && savedTimeout < 0) tcp->SetReceiveTimeout(kLoginAnswerTimeoutMs);
    std::string answer;
    bool timedOut = false;
    const bool ok = ReadAnswerLine(answer, deadline, timedOut);
    if (tcp) tcp->SetReceiveTimeout(savedTimeout);
    if (!ok) {
        error = timedOut ? LoginDeadlineText("The relay") : device->GetError().message;
        return false;
    }
    return InterpretRelayAnswer(answer, error);
}

std::string CTidemarkDriver::LoginDeadlineText(const char* peer) const {
    return std::string(peer) + " did not finish the login within " +
           std::to_string((loginDeadlineMs_ + 999) / 1000) + " s";
}

bool CTidemarkDriver::ReadAnswerLine(std::string& answer, std::chrono::steady_clock::time_point deadline,
                                     bool& timedOut) {
    timedOut = false;
    auto* tcp = dynamic_cast<CTcpDevice*>(Device());
    const int perRead = tcp ? tcp->ReceiveTimeout() : 0;
    for (;;) {
        // Each wait for more bytes is cut to what is left of the login's time.
        if (Reader().Buffered() == 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) {
                timedOut = true;
                return false;
            }
            if (tcp) tcp->SetReceiveTimeout(perRead < 0 || left < perRead ? static_cast<int>(left) : perRead);
        }
        const int b = Reader().GetByte();
        if (b < 0) {
            timedOut = b == -1 && std::chrono::steady_clock::now() >= deadline;
            return false;
        }
        if (b == '\n') break;
        answer.push_back(static_cast<char>(b));
        if (answer.size() > 255) answer.erase(0, answer.size() - 255);  // only the tail matters
    }
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    return true;
}

bool CTidemarkDriver::ViewerLogin(std::string& error) {
    CDevice* device = Device();
    const auto* tcpOptions = dynamic_cast<const TcpOptions*>(&device->GetOptions());
    if (!tcpOptions) return true;
    // A viewer without a password says so too: a server that asks for one then answers at once
    // instead of waiting for a login that never comes.
    const bool hadPassword = !tcpOptions->password.empty();
    const std::string login = FormatViewerLogin(tcpOptions->password);
    if (device->Write(login.data(), static_cast<int>(login.size())) != static_cast<int>(login.size())) {
        error = device->GetError().message;
        if (error.empty()) error = "Could not send complete password";
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(loginDeadlineMs_);
    // A server that asks for a password answers at once (a wrong one may be held back a few
    // seconds); a server without one sends its stream, or nothing while it has no job yet.
    const int quietMs = hadPassword ? kLoginAnswerTimeoutMs : kNoPasswordAnswerMs;
    auto* tcp = dynamic_cast<CTcpDevice*>(device);
    const int savedTimeout = tcp ? tcp->ReceiveTimeout() : 0;
    if (tcp && (savedTimeout < 0 || savedTimeout > quietMs)) tcp->SetReceiveTimeout(quietMs);
    char first = 0;
    bool ok = Reader().Peek(1, &first) >= 0;
    if (!ok && !device->EndOfData() &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(quietMs)) {
        // Nothing came: a server without a password that has no job to send yet.
        if (tcp) tcp->SetReceiveTimeout(savedTimeout);
        return true;
    }
    // A server without a password answers with the stream itself: that stays in the reader.
    const bool answered = ok && first != '#' && !IsDigit(first);
    std::string answer;
    bool timedOut = false;
    if (answered) ok = ReadAnswerLine(answer, deadline, timedOut);
    if (tcp) tcp->SetReceiveTimeout(savedTimeout);
    if (!ok) {
        error = timedOut ? LoginDeadlineText("The remote Helmscope") : device->GetError().message;
        if (error.empty()) error = "The remote Helmscope closed the connection during the login";
        return false;
    }
    if (answered && answer != kViewerLoginAccepted) {
        error = ViewerRefusalText(answer, hadPassword);
        return false;
    }
    return true;
}

void CTidemarkDriver::AddPendingOutput(std::string_view text) {
    std::lock_guard lock(pendingMutex_);
    pending_.append(text);
}

void CTidemarkDriver::SendPending() {
    std::string out;
    {
        std::lock_guard lock(pendingMutex_);
        if (pending_.empty()) return;
        out.swap(pending_);
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const int w = Device()->Write(out.data() + done, static_cast<int>(out.size() - done));
        if (w == 0) {
            if (ui_) ui_->Show(Device()->GetError().message, platform::MsgIcon::Error);
            return;
        }
        if (w < 0) return;
        done += static_cast<std::size_t>(w);
    }
}

int CTidemarkDriver::ReadItem() {
    char c[2];
    int r = Reader().Peek(1, c);
    if (r >= 0 && c[0] == '#') r = Reader().Peek(2, c);
    if (r < 0) {
        // The input ended: a record held by the time-jump filter was complete, so it goes out.
        if (r == -1 && FlushHeld()) return 1;
        return r;
    }
    if (c[0] == '#') return c[1] == '#' ? ReadCommentLine() : ReadHeaderBlock();
    if (IsDigit(c[0])) return ReadDataLine();
    Reader().SkipLine();
    if (c[0] != '\r' && c[0] != '\n') ++skippedLines_;  // text that is no record; blank lines are not counted
    return 0;
}

bool CTidemarkDriver::FileEnded() const {
    return Device()->IsFileSource() && Device()->EndOfData();
}

int CTidemarkDriver::ReadCommentLine() {
    bool terminated = false;
    int n = Reader().ReadLine(line_, kCommentLineSize, &terminated);
    if (!terminated && !FileEnded()) return 0;  // a peer that stopped in mid-line sent no comment
    while (n > 0 && (line_[n - 1] == '\r' || line_[n - 1] == '\n')) --n;
    if (n > 1) {
        const std::string_view text(line_ + 2, static_cast<std::size_t>(n - 2));
        if (platform::NeedsUtf8Repair(text))
            QueueComment(platform::Utf8FromWindowsText(text));
        else
            QueueComment(text);
    }
    return 1;
}

void CTidemarkDriver::FeedHeaderLine(const char* line, std::size_t length) {
    // A data file written by the Windows program holds its units and names in its code page.
    const std::string_view text(line, length);
    if (platform::NeedsUtf8Repair(text)) {
        const std::string repaired = platform::Utf8FromWindowsText(text);
        parser_.FeedLine(repaired.data(), repaired.size());
    } else {
        parser_.FeedLine(line, length);
    }
}

int CTidemarkDriver::ReadHeaderBlock() {
    parser_.Reset();
    parser_.SetCsvMode(CsvMode());
    parser_.PresetVariableList();
    for (;;) {
        char c[2];
        if (Reader().Peek(2, c) < 0) return 0;  // the block is abandoned
        if (c[0] != '#' || c[1] == '#') break;
        const int n = Reader().ReadLine(line_, kLineSize);
        FeedHeaderLine(line_, static_cast<std::size_t>(n));
    }
    if (CsvMode()) {
        // The data file's column line ends the block.
        line_[0] = '#';
        line_[1] = ',';
        const int n = Reader().ReadLine(line_ + 2, kLineSize);
        FeedHeaderLine(line_, static_cast<std::size_t>(n) + 2);
    } else if (!parser_.SourceSeen()) {
        return 0;
    }
    auto header = std::make_unique<JobHeader>();
    parser_.Complete(*header);

    if (!header->fpgaVersion.empty() && FirmwareTooOld(header->firmwareVersion.str())) {
        const std::string text = FirmwareRefusalText(header->firmwareVersion.str());
        Device()->Close();
        Device()->SetError(1, text);
        if (ui_) ui_->Show(text, platform::MsgIcon::Error);
        return -1;  // the link ends here, with the refusal as its error
    }
    QueueHeader(std::move(header));
    return 1;
}

int CTidemarkDriver::ReadDataLine() {
    bool terminated = false;
    const std::uint64_t before = Reader().Consumed();
    const int n = Reader().ReadLine(line_, kLineSize, &terminated);
    // A live peer that stopped in mid-line sent no complete record; a file's last line needs
    // no line end.
    if (!terminated && !FileEnded()) return 0;
    // A line longer than the buffer would give a record from its first part, its last value cut
    // anywhere: it is dropped and counted instead. (The taken bytes may hold the line end and an
    // LF left from the previous line's CR.)
    if (n == kLineSize - 1 && Reader().Consumed() - before > static_cast<std::uint64_t>(n) + 3) {
        ++overLongLines_;
        ++skippedLines_;
        return 0;
    }
    // The line sits in a larger buffer, which the parser may read ahead in. The record is reused:
    // the parser sets every field of it.
    if (!lineParser_.Parse(std::string_view(line_, static_cast<std::size_t>(n)), record_,
                           line_ + sizeof line_)) {
        ++skippedLines_;
        return 0;
    }
    return Deliver(record_);
}

void CTidemarkDriver::QueueAsLast(const Data& record) {
    QueueData(record);
    last_.fraction = record.fraction;
    last_.tm = record.tm;
    last_.time = record.time;
    haveLast_ = true;
}

int CTidemarkDriver::Deliver(const Data& record) {
    if (!held_) {
        if (haveLast_ && Distance(record.time, last_.time) > kJumpSeconds) {
            heldRecord_ = record;
            held_ = true;
            return 0;
        }
        QueueAsLast(record);
        return 1;
    }
    if (Distance(record.time, heldRecord_.time) >= kJumpSeconds) {
        // The held record was the outlier: it goes between its neighbours.
        // std::midpoint rounds toward the first value, as last + (record - last) / 2 does, but cannot
        // overflow whatever the lines held (a fraction may be any 32-bit number).
        heldRecord_.time = std::midpoint(last_.time, record.time);
        heldRecord_.tm = LocalBrokenDownTime(heldRecord_.time);
        heldRecord_.fraction = std::midpoint(last_.fraction, record.fraction);
    }
    QueueData(heldRecord_);
    held_ = false;
    QueueAsLast(record);
    return 1;
}

bool CTidemarkDriver::FlushHeld() {
    if (!held_) return false;
    held_ = false;
    QueueAsLast(heldRecord_);
    return true;
}

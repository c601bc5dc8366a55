#include "network/ConnectionServer.h"

#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <deque>
#include <limits>

#include "link/LoggerProtocol.h"
#include "network/LoginGuard.h"
#include "network/ServerTexts.h"
#include "network/ViewerLines.h"

namespace network {

struct ConnectionServer::Io {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    asio::ip::tcp::acceptor acceptor{context};
    asio::steady_timer acceptPause{context};
};

namespace {

constexpr int kFirstAcceptPauseMs = 50;
constexpr int kMaxAcceptPauseMs = 1000;

std::string Line(std::string_view text) {
    return std::string(text) + "\r\n";
}

// Tells a connection that is not kept why, if its buffer takes the line at once, and closes it.
void RefuseConnection(asio::ip::tcp::socket& socket, std::string_view why) {
    const std::string line = Line(why);
    (void)::send(socket.native_handle(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    asio::error_code ignored;
    socket.close(ignored);
}

}  // namespace

// One viewer. Everything it does runs on its strand; the server only posts to it.
class ConnectionServer::Session : public std::enable_shared_from_this<ConnectionServer::Session> {
public:
    static constexpr std::size_t kGather = 64 * 1024;

    Session(ConnectionServer& server, asio::ip::tcp::socket socket, std::string peer)
        : server_(server),
          socket_(std::move(socket)),
          strand_(asio::make_strand(server.io_->context)),
          loginTimer_(strand_),
          peer_(std::move(peer)) {}

    void Begin() {
        auto self = shared_from_this();
        asio::dispatch(strand_, [self] {
            if (self->closed_) return;
            if (self->server_.Password().empty()) {
                self->Admitted(false);
            } else {
                self->loginTimer_.expires_after(
                    std::chrono::milliseconds(self->server_.options_.loginTimeoutMs));
                self->loginTimer_.async_wait([self](const asio::error_code& ec) {
                    if (!ec && !self->admitted_ && !self->checking_) self->Refuse(kViewerPasswordRequired);
                });
            }
            if (!self->closed_) self->Read();
        });
    }

    // Any thread: queue text behind what is being written.
    void Post(std::shared_ptr<const std::string> text) {
        auto self = shared_from_this();
        asio::post(strand_, [self, text] { self->Enqueue(text); });
    }

private:
    void Admitted(bool loggedIn) {
        std::string header, line;
        if (!server_.Admit(shared_from_this(), header, line)) {
            ++server_.refused_;
            Refuse(kViewersFull);
            return;
        }
        admitted_ = true;
        loginTimer_.cancel();
        if (loggedIn) Enqueue(std::make_shared<const std::string>(Line(kViewerLoginAccepted)));
        if (!header.empty()) Enqueue(std::make_shared<const std::string>(header));
        if (!line.empty()) Enqueue(std::make_shared<const std::string>(line));
    }

    // Answers why and closes once the answer is written.
    void Refuse(std::string_view why) {
        closeAfterWrite_ = true;
        loginTimer_.cancel();
        Enqueue(std::make_shared<const std::string>(Line(why)));
    }

    // A login line: its password is compared when the guard lets this address try again.
    void Login(std::string_view line) {
        if (checking_) return;  // one login per connection
        ViewerLoginLine login = ReadViewerLoginLine(line);
        if (!login.compare) return Refuse(kViewerPasswordRequired);
        checking_ = true;
        const auto at = server_.guard_->Schedule(peer_, LoginGuard::Clock::now());
        if (!at) return Refuse(kViewerLoginThrottled);
        auto self = shared_from_this();
        loginTimer_.expires_at(*at);
        loginTimer_.async_wait([self, password = std::move(login.password)](const asio::error_code& ec) {
            if (!ec && !self->closed_) self->Check(password);
        });
    }

    void Check(const std::string& password) {
        if (SecretsEqual(password, server_.Password())) {
            server_.guard_->Succeeded(peer_);
            Admitted(true);
            return;
        }
        server_.LoginFailed(peer_, server_.guard_->Failed(peer_, LoginGuard::Clock::now()));
        Refuse(kViewerLoginRefused);
    }

    void Enqueue(const std::shared_ptr<const std::string>& text) {
        if (closed_ || text->empty()) return;
        if (queuedBytes_ + text->size() > server_.options_.maxBacklogBytes) {
            // A viewer that does not read must not hold memory or anyone else up.
            ++server_.dropped_;
            Close();
            return;
        }
        queuedBytes_ += text->size();
        queue_.push_back(text);
        if (!writing_) Write();
    }

    void Write() {
        writing_ = true;
        auto self = shared_from_this();
        // Everything queued goes out in one gathered write (up to kGather bytes), so a viewer costs
        // about one system call per batch instead of one per line. The handler keeps the texts
        // alive: Close may empty the queue while the write is in flight.
        auto batch = std::make_shared<std::vector<std::shared_ptr<const std::string>>>();
        std::vector<asio::const_buffer> buffers;
        std::size_t bytes = 0;
        for (const auto& text : queue_) {
            if (!batch->empty() && bytes + text->size() > kGather) break;
            batch->push_back(text);
            buffers.emplace_back(asio::buffer(*text));
            bytes += text->size();
        }
        asio::async_write(
            socket_, buffers,
            asio::bind_executor(strand_, [self, batch, bytes](const asio::error_code& ec, std::size_t) {
                self->writing_ = false;
                if (self->closed_) return;
                self->queuedBytes_ -= bytes;
                self->queue_.erase(self->queue_.begin(),
                                   self->queue_.begin() + static_cast<std::ptrdiff_t>(batch->size()));
                if (ec) return self->Close();
                if (self->closeAfterWrite_ && self->queue_.empty()) return self->Close();
                if (!self->queue_.empty()) self->Write();
            }));
    }

    void Read() {
        auto self = shared_from_this();
        socket_.async_read_some(
            asio::buffer(piece_),
            asio::bind_executor(strand_, [self](const asio::error_code& ec, std::size_t n) {
                if (ec || n == 0) return self->Close();
                self->Received(n);
                if (!self->closed_) self->Read();
            }));
    }

    void Received(std::size_t n) {
        lines_.Feed(std::string_view(piece_.data(), n), [this](std::string_view line) {
            OnLine(line);
            return !closed_ && !closeAfterWrite_;
        });
    }

    void OnLine(std::string_view line) {
        if (!admitted_) return Login(line);
        auto comment = CommentOfViewerLine(line);
        if (!comment || !server_.onComment_ || server_.stopping_) return;
        std::weak_ptr<Session> weak = shared_from_this();
        server_.onComment_(std::move(*comment), [weak](std::string reply) {
            if (auto s = weak.lock()) s->Post(std::make_shared<const std::string>(std::move(reply)));
        });
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        loginTimer_.cancel();
        asio::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        queue_.clear();
        queuedBytes_ = 0;
        server_.Closed(this, admitted_);
    }

    ConnectionServer& server_;
    asio::ip::tcp::socket socket_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer loginTimer_;
    std::array<char, 4096> piece_{};
    std::string peer_;
    ViewerLineBuffer lines_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool admitted_ = false;
    bool checking_ = false;  // a login line came; its password is being (or about to be) compared
    bool closed_ = false;
    bool closeAfterWrite_ = false;
};

ConnectionServer::ConnectionServer(ServerOptions options, CommentHandler onComment, Notice notice)
    : options_(std::move(options)),
      onComment_(std::move(onComment)),
      notice_(std::move(notice)),
      guard_(options_.guard ? options_.guard : std::make_shared<LoginGuard>()) {}

ConnectionServer::~ConnectionServer() {
    Shutdown();
}

platform::ErrorRecord ConnectionServer::Start() {
    platform::ErrorRecord error;
    if (io_) {
        error.Set(EALREADY, "The server is running already");
        return error;
    }
    io_ = std::make_unique<Io>();
    stopping_ = false;
    asio::error_code ec;
    asio::ip::address_v4 address = asio::ip::address_v4::any();
    if (!options_.bindAddress.empty() && options_.bindAddress != "ALL") {
        address = asio::ip::make_address_v4(options_.bindAddress, ec);
        if (ec) {
            error.Set(ec.value(), "\"" + options_.bindAddress + "\" is not an IPv4 address");
            io_.reset();
            return error;
        }
    }
    const asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
    auto& acceptor = io_->acceptor;
    // Each step leaves ec set on failure; the later ones are skipped then.
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(kBacklog, ec);
    if (!ec) port_ = acceptor.local_endpoint(ec).port();
    if (ec) {
        error.Set(ec.value(), ec.message());
        asio::error_code ignored;
        acceptor.close(ignored);
        io_.reset();
        return error;
    }
    // Viewers never take a descriptor above FD_SETSIZE either, however high the limit: libraries
    // that wait with select() (libmodbus) cannot watch one there.
    rlimit limit{};
    long long usable = FD_SETSIZE;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        usable = std::min<long long>(usable, static_cast<long long>(limit.rlim_cur));
    descriptorCeiling_ = usable - options_.reserveDescriptors;
    acceptPauseMs_ = 0;
    Accept();
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { io_->context.run(); });
    return error;
}

bool ConnectionServer::ShortOfDescriptors(int fd) const {
    return fd >= descriptorCeiling_;
}

void ConnectionServer::AcceptLater() {
    acceptPauseMs_ =
        acceptPauseMs_ == 0 ? kFirstAcceptPauseMs : std::min(2 * acceptPauseMs_, kMaxAcceptPauseMs);
    io_->acceptPause.expires_after(std::chrono::milliseconds(acceptPauseMs_));
    io_->acceptPause.async_wait([this](const asio::error_code& ec) {
        if (!ec && !stopping_) Accept();
    });
}

void ConnectionServer::Accept() {
    io_->acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec) {
            // A closed acceptor ends accepting; a failed accept (no descriptor left, no memory)
            // tries again after a pause rather than at once, which would only fail again.
            if (ec == asio::error::operation_aborted || stopping_) return;
            ++acceptFailures_;
            AcceptLater();
            return;
        }
        if (ShortOfDescriptors(socket.native_handle())) {
            ++refused_;
            RefuseConnection(socket, kViewersFull);
            AcceptLater();
            return;
        }
        acceptPauseMs_ = 0;
        asio::error_code ignored;
        socket.set_option(asio::socket_base::keep_alive(true), ignored);
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        // A fixed, modest kernel buffer: the bound on what a viewer that stops reading holds is then
        // this plus its queue (the kernel would otherwise grow the buffer to megabytes first).
        socket.set_option(asio::socket_base::send_buffer_size(kSendBuffer), ignored);
        const auto remote = socket.remote_endpoint(ignored);
        std::string peer = ignored ? std::string("?") : remote.address().to_string();
        const bool login = !Password().empty();
        std::shared_ptr<Session> session;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Without a login every connection is a viewer at once; with one, a connection waits
            // for its login first.
            const std::string_view full =
                login ? (static_cast<int>(pending_.size()) >= options_.maxPendingLogins ? kViewerLoginsFull
                                                                                        : std::string_view())
                      : (static_cast<int>(pending_.size() + admitted_.size()) >= options_.maxViewers
                             ? kViewersFull
                             : std::string_view());
            if (!full.empty()) {
                ++refused_;
                RefuseConnection(socket, full);
            } else {
                session = std::make_shared<Session>(*this, std::move(socket), std::move(peer));
                pending_.insert(session);
            }
        }
        if (session) session->Begin();
        Accept();
    });
}

bool ConnectionServer::Admit(const std::shared_ptr<Session>& session, std::string& header,
                             std::string& line) {
    {
        // Under one lock with the last texts: a line sent from here on is posted to the viewer,
        // one sent before is its last line, none comes twice.
        std::lock_guard lock(mutex_);
        if (static_cast<int>(admitted_.size()) >= options_.maxViewers) return false;
        pending_.erase(session);
        admitted_.insert(session);
        if (pendingFormat_) {
            lastLine_ = pendingFormat_(pendingRecord_);
            pendingFormat_ = nullptr;
        }
        header = lastHeader_;
        line = lastLine_;
    }
    if (notice_) notice_(port_.load(), true);
    return true;
}

void ConnectionServer::LoginFailed(const std::string& peer, int failures) {
    ++loginFailures_;
    if (onLoginFailure_) onLoginFailure_(port_.load(), peer, failures);
}

int ConnectionServer::PendingLogins() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(pending_.size());
}

void ConnectionServer::Closed(Session* session, bool wasAdmitted) {
    std::shared_ptr<Session> keep;  // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        auto& set = wasAdmitted ? admitted_ : pending_;
        for (auto it = set.begin(); it != set.end(); ++it)
            if (it->get() == session) {
                keep = *it;
                set.erase(it);
                break;
            }
    }
    if (wasAdmitted && keep && notice_) notice_(port_.load(), false);
}

void ConnectionServer::Shutdown() {
    if (!io_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The workers finish the handler they run and return; the sockets of every connection and the
    // listening socket close when the context and the sessions go below.
    io_->context.stop();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    std::size_t left = 0;
    {
        // Sessions go before their context (their sockets belong to it).
        std::set<std::shared_ptr<Session>> admitted, pending;
        std::lock_guard lock(mutex_);
        admitted.swap(admitted_);
        pending.swap(pending_);
        left = admitted.size();
    }
    // The viewers still served leave with the server.
    if (notice_)
        for (std::size_t i = 0; i < left; ++i) notice_(port_.load(), false);
    io_.reset();
    port_ = 0;
}

void ConnectionServer::Send(const std::string& text, Last keep) {
    std::vector<std::shared_ptr<Session>> targets;
    {
        std::lock_guard lock(mutex_);
        if (keep == Last::Header) lastHeader_ = text;
        if (keep == Last::Line) {
            lastLine_ = text;
            pendingFormat_ = nullptr;
        }
        if (stopping_ || !io_) return;
        targets.assign(admitted_.begin(), admitted_.end());
    }
    if (targets.empty()) return;
    auto shared = std::make_shared<const std::string>(text);
    for (auto& s : targets) s->Post(shared);
}

void ConnectionServer::Broadcast(const std::string& text) {
    Send(text, Last::None);
}

void ConnectionServer::BroadcastHeader(const std::string& text) {
    Send(text, Last::Header);
}

void ConnectionServer::BroadcastLine(const std::string& text) {
    Send(text, Last::Line);
}

void ConnectionServer::BroadcastRecordLine(const Data& record, LineFormatter format) {
    std::vector<std::shared_ptr<Session>> targets;
    std::shared_ptr<const std::string> text;
    {
        std::lock_guard lock(mutex_);
        if (admitted_.empty() || stopping_ || !io_) {
            pendingRecord_ = record;
            pendingFormat_ = format;
            return;
        }
        pendingFormat_ = nullptr;
        lastLine_ = format(record);
        text = std::make_shared<const std::string>(lastLine_);
        targets.assign(admitted_.begin(), admitted_.end());
    }
    for (auto& s : targets) s->Post(text);
}

void ConnectionServer::SetPassword(const std::string& password) {
    std::lock_guard lock(mutex_);
    options_.password = password;
}

std::string ConnectionServer::Password() const {
    std::lock_guard lock(mutex_);
    return options_.password;
}

int ConnectionServer::ClientCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(admitted_.size());
}

bool IsAddressInUse(const platform::ErrorRecord& error) {
    return error.failed && error.code == EADDRINUSE;
}

}  // namespace network

/*
 * Carries the document's records to every TCP client. Queue copies each record into a bounded
 * deque under the mutex. The feeding thread started by Start takes records one at a time and gives
 * them to the driver, whose frames reach CWitsServerDevice::Write and then Broadcast. Queue
 * ignores records until Start has installed a driver. Stop sets the flag and joins the thread
 * before it releases the driver and then the server.
 */
#include "wits/WitsOutputServer.h"

namespace wits {

CWitsServerDevice::CWitsServerDevice(WitsOutputServer& server) : CDevice(DeviceOptions()), server_(server) {}

bool CWitsServerDevice::Open(platform::ErrorRecord&) {
    state_ = kOpen;
    return true;
}

void CWitsServerDevice::Close() {
    state_ = kClosed;
}

// Every call returns length, even with no client and even when length is zero or negative, so the
// driver never sees a short write; only positive lengths are broadcast.
int CWitsServerDevice::Write(const void* buffer, int length) {
    if (length > 0) server_.Broadcast(static_cast<const char*>(buffer), length);
    return length;
}

WitsOutputServer::WitsOutputServer() = default;

WitsOutputServer::~WitsOutputServer() {
    Stop();
}

platform::ErrorRecord WitsOutputServer::Start(const std::string& bindAddress, int port,
                                              const WitsLinkSettings& settings,
                                              network::ConnectionServer::CommentHandler onComment,
                                              network::ConnectionServer::Notice notice) {
    // A second Start first tears down the earlier server and thread, so at most one feeding thread
    // runs.
    Stop();
    network::ServerOptions options;
    options.bindAddress = bindAddress;
    options.port = port;  // no password: rig systems do not log in
    // An empty handler becomes one that drops the comment and never replies, so the connection
    // server always gets a callable.
    if (!onComment) onComment = [](std::string, std::function<void(std::string)>) {};
    auto server =
        std::make_unique<network::ConnectionServer>(options, std::move(onComment), std::move(notice));
    const platform::ErrorRecord e = server->Start();
    // On failure the new server is destroyed here, and the members stay as the Stop above left
    // them.
    if (e.failed) return e;
    auto device = std::make_unique<CWitsServerDevice>(*this);
    platform::ErrorRecord ignored;
    device->Open(ignored);
    {
        std::lock_guard lock(mutex_);
        server_ = std::move(server);
        driver_ = std::make_unique<CStravikToWitsDriver>(std::move(device), settings);
        // stop_ is cleared under the lock before the thread starts; otherwise Feed would return at
        // once after an earlier Stop.
        queue_.clear();
        stop_ = false;
    }
    feeder_ = std::thread([this] { Feed(); });
    running_ = true;
    return e;
}

void WitsOutputServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The feeding thread only queues on the connection server, so it ends at once.
    if (feeder_.joinable()) feeder_.join();
    std::unique_ptr<network::ConnectionServer> server;
    std::unique_ptr<CStravikToWitsDriver> driver;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        // The driver is released before server_ is taken, so anything the device sends while
        // closing still finds the server.
        driver = std::move(driver_);
        queue_.clear();
    }
    driver.reset();  // closes the broadcast device
    {
        std::lock_guard lock(mutex_);
        server = std::move(server_);
    }
    if (server) server->Shutdown();
}

void WitsOutputServer::SetHeader(const JobHeader& header) {
    std::lock_guard lock(mutex_);
    if (driver_) driver_->SetHeader(header);
}

void WitsOutputServer::Queue(const Data& record) {
    {
        std::lock_guard lock(mutex_);
        if (!driver_ || stop_) return;
        // With 256 records waiting, a 257th drops the oldest, adds one to droppedRecords_ and
        // leaves the size at 256.
        if (queue_.size() >= kMaxQueued) {
            queue_.pop_front();
            ++droppedRecords_;
        }
        queue_.push_back(record);
    }
    wake_.notify_one();
}

void WitsOutputServer::Feed() {
    for (;;) {
        Data record;
        bool send = false;
        {
            std::unique_lock lock(mutex_);
            // stop_ is tested before the queue, so records still waiting at Stop are discarded,
            // not sent.
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            record = queue_.front();
            queue_.pop_front();
            // A record that finds no client is dropped: a client that joins later starts with the
            // next record, never with old ones.
            send = server_ && server_->ClientCount() > 0;
        }
        // The driver lives until this thread has ended (Stop joins first).
        if (send) driver_->SendRecord(record);
    }
}

void WitsOutputServer::Broadcast(const char* data, int length) {
    // Called by the driver on the feeding thread; the server lives until that thread has ended.
    network::ConnectionServer* server = server_.get();
    // framesSent_ counts Broadcast calls made while a client is connected, one per call, not
    // bytes.
    if (server && server->ClientCount() > 0) {
        server->Broadcast(std::string(data, static_cast<std::size_t>(length)));
        ++framesSent_;
    }
}

int WitsOutputServer::Port() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->Port() : 0;
}

int WitsOutputServer::ClientCount() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->ClientCount() : 0;
}

std::uint64_t WitsOutputServer::DroppedClients() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->DroppedViewers() : 0;
}

}  // namespace wits

#pragma once
// WITS0 on the network: a TCP server (the data server's ConnectionServer, without a login) whose
// every client receives the same frames. The document queues copies of its records; the feeding
// thread turns them into frames and broadcasts them.
//
// Rules:
// - A client gets nothing on connecting (no stored header or line) and frames from the next
//   record on; records that find no client connected are dropped.
// - The queue holds at most kMaxQueued records; when full the oldest is dropped to make room and
//   counted (DroppedRecords): a rig system that reads slowly must not grow the program's memory,
//   and the newest values are the ones worth sending.
// - A client that stops reading is disconnected at the connection server's backlog bound.
// - Clients' "##" comment lines go to the comment handler given to Start (the data server's
//   forwarder), or are ignored when it is empty.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"
#include "link/Device.h"
#include "network/ConnectionServer.h"
#include "platform/ErrorRecord.h"
#include "wits/StravikToWitsDriver.h"

namespace wits {

class WitsOutputServer;

// The device the network output's driver writes to: "open" always succeeds, and a write goes to
// every connected client (queued by the connection server) and always reports the full length.
class CWitsServerDevice : public CDevice {
public:
    explicit CWitsServerDevice(WitsOutputServer& server);
    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    int Write(const void* buffer, int length) override;

private:
    WitsOutputServer& server_;
};

class WitsOutputServer {
public:
    static constexpr std::size_t kMaxQueued = 256;

    WitsOutputServer();
    ~WitsOutputServer();
    WitsOutputServer(const WitsOutputServer&) = delete;
    WitsOutputServer& operator=(const WitsOutputServer&) = delete;

    // Binds bindAddress ("ALL" or "": every local address) and port (0: the system chooses),
    // starts the workers, the driver and the feeding thread. On failure nothing runs and the
    // record holds the connection server's code and text.
    platform::ErrorRecord Start(const std::string& bindAddress, int port, const WitsLinkSettings& settings,
                                network::ConnectionServer::CommentHandler onComment,
                                network::ConnectionServer::Notice notice);
    // Ends the feeding thread, the driver and the connection server.
    void Stop();
    bool IsRunning() const { return running_.load(); }

    // Document side (dispatch thread).
    void SetHeader(const JobHeader& header);
    void Queue(const Data& record);

    int Port() const;
    int ClientCount() const;
    std::uint64_t DroppedRecords() const { return droppedRecords_.load(); }
    std::uint64_t DroppedClients() const;
    // The bytes the device was given (for tests and the CLI's summary).
    std::uint64_t FramesSent() const { return framesSent_.load(); }

private:
    friend class CWitsServerDevice;
    void Broadcast(const char* data, int length);
    void Feed();

    mutable std::mutex mutex_;  // queue, stop flag, driver pointer
    std::condition_variable wake_;
    std::deque<Data> queue_;
    bool stop_ = false;
    std::atomic<bool> running_{false};
    std::unique_ptr<network::ConnectionServer> server_;
    std::unique_ptr<CStravikToWitsDriver> driver_;
    std::thread feeder_;
    std::atomic<std::uint64_t> droppedRecords_{0};
    std::atomic<std::uint64_t> framesSent_{0};
};

}  // namespace wits

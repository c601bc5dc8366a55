#pragma once
// TCP client to a logger, a relay or another Helmscope (IPv4). Reads wait up to the receive
// time-out; Cancel wakes a blocked Read or connect at once.
#include <netinet/in.h>

#include <atomic>

#include "link/Device.h"
#include "platform/WakeFd.h"

class CTcpDevice : public CDevice {
public:
    // TCP's flow control holds the peer back while the reader waits: nothing is lost.
    bool HoldsBackWhenFull() const override { return true; }
    static constexpr int kInfinite = -1;
    static constexpr int kDefaultConnectTimeoutMs = 10000;

    explicit CTcpDevice(const TcpOptions& options);
    ~CTcpDevice() override;

    // Resolves the host and connects to its IPv4 addresses in turn.
    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    int Read(void* buffer, int length) override;
    // Sends every byte, waiting for room up to the write time-out.
    int Write(const void* buffer, int length) override;
    void Cancel(int code) override;

    // A fresh non-blocking IPv4 socket (an earlier one is closed).
    bool CreateSocket();
    // Connects the current socket to one address within the connect time-out.
    bool ConnectTo(const sockaddr_in& address);

    void SetConnectTimeout(int ms) { connectTimeout_ = ms; }
    int ConnectTimeout() const { return connectTimeout_; }
    // kInfinite (the default) waits for data without limit.
    void SetReceiveTimeout(int ms) { receiveTimeout_ = ms; }
    int ReceiveTimeout() const { return receiveTimeout_; }
    // A descriptor that, once readable, ends every TCP device's connect and receive waits in this
    // process as Cancel does (the command line's Ctrl+C, which has no device at hand while the
    // document connects); it is only polled, never read. -1: none.
    static void SetProcessCancelFd(int fd);
    // Leaves the hint about the hardware menu out of the connect time-out message.
    void SetQuietTimeoutMessage(bool quiet) { quietTimeoutMessage_ = quiet; }
    bool IsConnected() const { return connected_; }
    bool IsStopped() const { return stopped_; }

    const TcpOptions& Options() const { return static_cast<const TcpOptions&>(GetOptions()); }

private:
    platform::WakeFd wake_;
    std::atomic<int> connectTimeout_{kDefaultConnectTimeoutMs};
    std::atomic<int> receiveTimeout_{kInfinite};
    std::atomic<bool> connected_{false};
    std::atomic<bool> quietTimeoutMessage_{false};
    std::atomic<bool> stopped_{false};
};

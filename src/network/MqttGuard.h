#pragma once
// A bound on what one packet from an MQTT broker may make this program allocate. libmosquitto
// allocates a packet's whole length as soon as it has read the length field, so a broker that
// announces 256 MB gets 256 MB. Over plain TCP the client therefore talks to the broker through
// MqttPacketGuard: a relay on the thread that drives the client, which follows the packets'
// fixed headers (MqttFrameScanner) and ends the connection at the first packet longer than
// kMaxPacketBytes, before the client has read its length. A TLS connection (mqtts) goes straight
// to the broker: its bytes cannot be read on the way, and the broker has proved who it is.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;

namespace network {

// Follows the packets of a byte stream from the broker (type byte, length of 1 to 4 bytes, body)
// and refuses the first packet longer than its limit, or a length field of more than 4 bytes.
class MqttFrameScanner {
public:
    explicit MqttFrameScanner(std::uint32_t limit) : limit_(limit) {}
    // False once refused (then for good).
    bool Feed(std::string_view bytes);
    bool Refused() const { return refused_; }
    // The length of the refused packet (0 for a malformed length field).
    std::uint32_t RefusedLength() const { return refusedLength_; }
    std::uint64_t Packets() const { return packets_; }

private:
    enum class State { kType, kLength, kBody };
    State state_ = State::kType;
    std::uint32_t limit_;
    std::uint32_t length_ = 0;
    std::uint32_t multiplier_ = 1;
    int lengthBytes_ = 0;
    std::uint32_t left_ = 0;
    bool refused_ = false;
    std::uint32_t refusedLength_ = 0;
    std::uint64_t packets_ = 0;
};

class MqttPacketGuard {
public:
    static constexpr std::uint32_t kMaxPacketBytes = 1u << 20;  // a record's texts are a few KiB
    static constexpr std::size_t kBufferBytes = 256 * 1024;     // each way, at most

    MqttPacketGuard() = default;
    ~MqttPacketGuard();
    MqttPacketGuard(const MqttPacketGuard&) = delete;
    MqttPacketGuard& operator=(const MqttPacketGuard&) = delete;

    // Starts connecting to the broker (without waiting) and opens the loopback port the client
    // is to connect to instead. False with the reason in Error().
    bool Begin(const std::string& host, int port, std::uint32_t maxPacket = kMaxPacketBytes);
    // 127.0.0.1's port for the client.
    int ClientPort() const { return clientPort_; }
    // Adds what to wait for to the caller's poll.
    void AddPollFds(std::vector<pollfd>& fds) const;
    // After the caller's poll: moves what is ready both ways; clientSocket is the client's own
    // socket (only its connection is taken). False when the connection is over: the client's
    // side is then closed, so the client sees it lost, and Error() says why (empty when the
    // broker or the client just closed it).
    bool Service(int clientSocket);
    void End();
    // Why the connection ended ("" while it runs or after the broker closed it plainly).
    const std::string& Error() const { return error_; }
    bool Active() const { return broker_ >= 0 || inner_ >= 0 || listener_ >= 0; }

private:
    bool Fail(std::string why);
    bool AcceptClient(int clientSocket);
    // Reads from `from` into `to` (while `to` has room); false when `from` closed or failed.
    bool Pull(int from, std::string& to, bool fromBroker);
    // Writes what `buffer` holds to `to`; false on a write failure.
    bool Push(int to, std::string& buffer);

    int listener_ = -1;
    int broker_ = -1;
    int inner_ = -1;  // the client's connection, accepted
    int clientPort_ = 0;
    bool brokerConnected_ = false;
    std::string toBroker_, toClient_;
    MqttFrameScanner scanner_{kMaxPacketBytes};
    std::string where_;
    std::string error_;
};

}  // namespace network

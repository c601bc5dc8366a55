#pragma once
// The bytes a viewer of a job published to an MQTT broker reads: each message's text in the order
// the messages came, starting with a header (records and comments that come before any header are
// skipped, so a viewer always starts with a header, as on the data server), every text ending its
// line. A cleared retained header (an empty message) adds nothing.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace network {

class MqttViewerStream {
public:
    void Take(bool header, std::string_view payload) {
        if (payload.empty()) return;
        if (header)
            haveHeader_ = true;
        else if (!haveHeader_)
            return;
        if (offset_ > 0 && offset_ == buffer_.size()) Clear(false);
        buffer_.append(payload);
        if (buffer_.back() != '\n') buffer_ += "\r\n";
    }
    // Up to n bytes into out; 0 when nothing waits.
    std::size_t Read(char* out, std::size_t n) {
        const std::size_t take = std::min(buffer_.size() - offset_, n);
        if (take > 0) std::memcpy(out, buffer_.data() + offset_, take);
        offset_ += take;
        if (offset_ == buffer_.size()) Clear(false);
        return take;
    }
    bool Empty() const { return offset_ >= buffer_.size(); }
    // Forgets what waits (and, for a new connection, that a header came).
    void Clear(bool header = true) {
        buffer_.clear();
        offset_ = 0;
        if (header) haveHeader_ = false;
    }

private:
    std::string buffer_;
    std::size_t offset_ = 0;
    bool haveHeader_ = false;
};

}  // namespace network

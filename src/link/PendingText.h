#pragma once
// CPendingText: text a device makes a piece at a time (its header, then one line per record) and
// hands to the reader in whatever sizes the reader asks for. Devices that make their stream
// themselves (calibration, Modbus) read through it, so a short read never loses a byte.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

class CPendingText {
public:
    // True when everything made so far has been handed out.
    bool Drained() const { return at_ >= text_.size(); }
    // Drops what was not handed out.
    void Clear() {
        text_.clear();
        at_ = 0;
    }
    // Replaces the text with a fresh piece.
    void Set(std::string text) {
        text_ = std::move(text);
        at_ = 0;
    }
    // The text to fill after Clear() (the next line is appended to it).
    std::string& Text() { return text_; }
    // Copies up to `length` bytes not yet handed out into buffer; returns how many.
    std::size_t HandOut(void* buffer, std::size_t length) {
        const std::size_t n = std::min(text_.size() - std::min(at_, text_.size()), length);
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

#pragma once
// A ring over a device that hands out lines and peeks at the next bytes. Used only by the reader
// thread; Stop may come from any thread.
//
// A device read asks for at most 2 KiB unless the owner sets a larger read size (a file read
// without pacing: 64 KiB reads take a thirtieth of the system calls); the ring holds twice the
// largest read.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "link/Device.h"

class LineReader {
public:
    static constexpr int kChunk = 2048;            // the most one device read asks for by default
    static constexpr int kLargeChunk = 64 * 1024;  // the largest read size that can be set
    static constexpr int kSize = 2 * kLargeChunk;  // the ring (a power of two)
    static constexpr int kPausePollMs = 50;

    explicit LineReader(CDevice* device) : device_(device), ring_(new char[kSize]) {}

    // The most one device read asks for from now on: 1 .. kLargeChunk bytes.
    void SetReadSize(int bytes) { chunk_ = bytes < 1 ? 1 : bytes > kLargeChunk ? kLargeChunk : bytes; }
    int ReadSize() const { return chunk_; }

    // Copies the next n bytes (1 or 2) into out without consuming them. Returns n, -2 when the
    // reader is stopped, -1 when the device delivered nothing (end of data or failure). A paused
    // device is waited for, so a pause never cuts a line.
    int Peek(int n, char* out);
    // A line ends at LF, CR LF or a CR that no LF follows (CR-only line ends).
    // Consumes up to and including the next line end, stores at most size - 1 bytes of it
    // (without the line feed and one carriage return before it) and terminates the text. Returns
    // the stored length. When the device ends or the reader stops in mid-line, the bytes before
    // that are stored and `terminated` (if given) tells that no line feed came; with nothing
    // consumed the result is 0.
    int ReadLine(char* buffer, int size, bool* terminated = nullptr);
    // As ReadLine without storing; returns the number of bytes consumed.
    int SkipLine();
    // Consumes one byte: its value (0..255), or -2 / -1 as Peek.
    int GetByte();

    // Called before every device read; idle is true when the reader is about to wait for a
    // paused device to resume.
    void SetBeforeRead(std::function<void(bool idle)> hook) { beforeRead_ = std::move(hook); }
    void Stop() { stopped_ = true; }
    bool IsStopped() const { return stopped_; }
    // The device's error record as taken when a read gave 0 or failed.
    const platform::ErrorRecord& Error() const { return error_; }
    // Whether the latest device read ended the input (0 at its end, or -1 failed). The device's
    // error record alone cannot tell: it keeps an earlier failure after later reads succeed.
    bool LastReadEnded() const { return lastReadEnded_; }
    std::uint64_t Consumed() const { return consumed_; }
    int Buffered() const { return static_cast<int>((write_ - read_) & (kSize - 1)); }

    // Reading whole lines in place, without a copy: after a Peek (which fills the ring and drops
    // the LF of a CR LF split between two reads), the buffered bytes from the read position that
    // lie one after another in the ring. Valid until the next call that reads or consumes.
    std::string_view Contiguous() const;
    // The end of the memory that may be read at and past Contiguous() (the ring's end): bytes
    // there are stale, but loads that reach into them are safe.
    const char* ReadableEnd() const { return ring_.get() + kSize; }
    // Consumes the first n bytes of Contiguous(). They must end with a whole line end: an LF, or
    // a CR that a byte other than LF follows, or a CR LF.
    void Advance(unsigned n);
    // The first CR or LF of n bytes at p; null when there is none.
    static const char* FindLineEnd(const char* p, std::size_t n);

private:
    // One device read into the free part of the ring: its result (below 1: nothing stored).
    // While the device is paused it waits for the resume (or the stop).
    int Fill();
    // Consumes through the next line feed, copying into buffer (may be null) while room is left.
    int Consume(char* buffer, int room, int& stored, bool& terminated);
    // Drops the LF of a CR LF whose CR ended the previous line as the last byte then read.
    void SkipLfAfterCr();

    CDevice* device_;
    std::unique_ptr<char[]> ring_;
    int chunk_ = kChunk;
    unsigned read_ = 0;
    unsigned write_ = 0;
    std::uint64_t consumed_ = 0;
    std::atomic<bool> stopped_{false};
    platform::ErrorRecord error_;
    bool lastReadEnded_ = false;
    bool lfMayFollow_ = false;
    std::function<void(bool)> beforeRead_;
};

#include "link/LineReader.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first CR or LF among n bytes (null when there is none): one pass over the bytes, where two
// searches (LF, then CR before it) went over a CR LF line twice.
const char* FirstLineEndByte(const char* p, std::size_t n) {
    const char* const end = p + n;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned hit = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
        if (hit != 0) return p + __builtin_ctz(hit);
    }
#endif
    for (; p != end; ++p)
        if (*p == '\r' || *p == '\n') return p;
    return nullptr;
}

}  // namespace

const char* LineReader::FindLineEnd(const char* p, std::size_t n) {
    return FirstLineEndByte(p, n);
}

std::string_view LineReader::Contiguous() const {
    const unsigned end = write_ >= read_ ? write_ : static_cast<unsigned>(kSize);
    return {ring_.get() + read_, end - read_};
}

void LineReader::Advance(unsigned n) {
    read_ = (read_ + n) & (kSize - 1);
    consumed_ += n;
}

int LineReader::Fill() {
    if (stopped_) return -2;
    const unsigned used = (write_ - read_) & (kSize - 1);
    const unsigned free = kSize - 1 - used;
    if (free == 0) return 0;
    unsigned chunk = free < static_cast<unsigned>(chunk_) ? free : static_cast<unsigned>(chunk_);
    if (write_ + chunk > static_cast<unsigned>(kSize)) {
        if (used == 0) {
            read_ = write_ = 0;
        } else {
            chunk = kSize - write_;
        }
    }
    if (beforeRead_) beforeRead_(false);
    int r = device_->Read(ring_.get() + write_, static_cast<int>(chunk));
    for (;;) {
        if (r == -2 && !stopped_ && device_->GetState() == CDevice::kPaused) {
            if (beforeRead_) beforeRead_(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMs));
            if (!stopped_) r = device_->Read(ring_.get() + write_, static_cast<int>(chunk));
            continue;
        }
        // A quiet serial line is not the end of the stream: a logger that samples slower than
        // the read time-out leaves reads with nothing in them between its lines.
        if (r == 0 && !stopped_ && device_->CanRetryWhenIdle()) {
            r = device_->Read(ring_.get() + write_, static_cast<int>(chunk));
            continue;
        }
        break;
    }
    lastReadEnded_ = r == -1 || r == 0;
    if (r >= 1) {
        write_ = (write_ + static_cast<unsigned>(r)) & (kSize - 1);
        return r;
    }
    if (lastReadEnded_) error_ = device_->GetError();
    return r;
}

int LineReader::Peek(int n, char* out) {
    if (stopped_) return -2;
    SkipLfAfterCr();
    while (Buffered() < n) {
        if (stopped_) return -2;
        const int r = Fill();
        if (r == -2) return -2;
        if (r < 1) return -1;
    }
    for (int i = 0; i < n; ++i) out[i] = ring_[(read_ + static_cast<unsigned>(i)) & (kSize - 1)];
    return n;
}

int LineReader::GetByte() {
    char c;
    const int r = Peek(1, &c);
    if (r < 1) return r;
    read_ = (read_ + 1) & (kSize - 1);
    ++consumed_;
    return static_cast<unsigned char>(c);
}

void LineReader::SkipLfAfterCr() {
    if (!lfMayFollow_) return;
    if (Buffered() == 0 && Fill() < 1) return;  // kept for the next call
    lfMayFollow_ = false;
    if (ring_[read_] == '\n') {
        read_ = (read_ + 1) & (kSize - 1);
        ++consumed_;
    }
}

int LineReader::Consume(char* buffer, int room, int& stored, bool& terminated) {
    int total = 0;
    terminated = false;
    SkipLfAfterCr();
    for (;;) {
        if (Buffered() == 0) {
            const int r = Fill();
            if (r < 1) return total;
        }
        // The contiguous bytes from the read position.
        const unsigned end = write_ >= read_ ? write_ : static_cast<unsigned>(kSize);
        const char* start = ring_.get() + read_;
        const unsigned avail = end - read_;
        // A line also ends at a CR that no LF follows (files and loggers with CR-only line ends
        // would otherwise read as one endless line and give no record at all).
        const char* cr = nullptr;
        const char* stop = FirstLineEndByte(start, avail);
        if (stop && *stop == '\r') {
            if (stop + 1 != start + avail && stop[1] == '\n')
                ++stop;  // CR LF: the LF ends the line
            else
                cr = stop;
        }
        const unsigned take = stop ? static_cast<unsigned>(stop - start) + 1 : avail;
        if (buffer && stored < room) {
            const unsigned copy = take < static_cast<unsigned>(room - stored) ? take : room - stored;
            std::memcpy(buffer + stored, start, copy);
            stored += static_cast<int>(copy);
        }
        read_ = (read_ + take) & (kSize - 1);
        consumed_ += take;
        // A line may run past 2 GiB without a line feed: the count stops at INT_MAX, never wraps.
        total = total > INT_MAX - static_cast<int>(take) ? INT_MAX : total + static_cast<int>(take);
        if (stop) {
            // A CR that was the last byte read may still be half of a CR LF: its LF is skipped.
            lfMayFollow_ = cr != nullptr && cr == start + avail - 1;
            terminated = true;
            return total;
        }
    }
}

int LineReader::ReadLine(char* buffer, int size, bool* terminated) {
    bool ended = false;
    if (size < 1) {
        SkipLine();
        if (terminated) *terminated = false;
        return 0;
    }
    int stored = 0;
    // One byte more than fits, so that a line feed in the last place is still recognised.
    const int consumed = Consume(buffer, size, stored, ended);
    if (terminated) *terminated = ended;
    if (consumed == 0) {
        buffer[0] = '\0';
        return 0;
    }
    int len = stored;
    if (ended && consumed == stored) {
        if (buffer[len - 1] == '\n') --len;  // the line feed, or a lone CR below
        if (len > 0 && buffer[len - 1] == '\r') --len;
    } else if (len > size - 1) {
        len = size - 1;
    }
    buffer[len] = '\0';
    return len;
}

int LineReader::SkipLine() {
    int stored = 0;
    bool ended;
    return Consume(nullptr, 0, stored, ended);
}

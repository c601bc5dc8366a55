/*
 * The writer appends little-endian integers and marker-prefixed UTF-16 strings to an in-memory
 * byte string. The reader takes bytes back either from a memory view or from a file descriptor,
 * through a window of up to 64 KiB that is refilled with pread. Every read goes through Take,
 * which checks the bytes left before it copies anything, so short input ends in an ArchiveError
 * that names what was being read and the offset.
 */
#include "jobdata/JobArchive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "jobdata/Utf16.h"
#include "platform/SystemError.h"

// Writes the low byte first and keeps only the low `bytes` bytes; for example, v = 0x1234 with
// bytes = 2 gives 34 then 12.
void CArchiveWriter::WriteLe(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length counts UTF-16 code units, not UTF-8 bytes. With 300 units the output is FF FE FF (the
// marker), then FF 2C 01; with 70000 units it is the marker, FF FF FF, then 70 11 01 00. A count
// of 255 cannot use one byte because the reader takes FF as an escape.
void CArchiveWriter::WriteString(std::string_view utf8) {
    const std::u16string units = jobdata::Utf8ToUtf16(utf8);
    const std::uint64_t n = units.size();
    WriteByte(0xFF);
    WriteLe(0xFFFE, 2);
    if (n < 0xFF) {
        WriteByte(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        WriteByte(0xFF);
        WriteLe(n, 2);
    } else {
        WriteByte(0xFF);
        WriteLe(0xFFFF, 2);
        WriteLe(n, 4);
    }
    // Reserving once covers the two bytes that each code unit adds.
    bytes_.reserve(bytes_.size() + 2 * n);
    for (char16_t u : units) WriteLe(u, 2);
}

CArchiveReader::CArchiveReader(std::string_view bytes) : mem_(bytes), size_(bytes.size()) {}

CArchiveReader::CArchiveReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

void CArchiveReader::EndOfInput(const char* what, std::uint64_t needed) const {
    throw ArchiveError("The job file ends unexpectedly while reading " + std::string(what) + " at offset " +
                       std::to_string(pos_) + " (" + std::to_string(needed) + " bytes needed, " +
                       std::to_string(size_ - pos_) + " left).");
}

// The window starts at pos_ and is min(64 KiB, bytes left) long. pread is looped until the window
// is full, and EINTR is retried. A zero read means the file is shorter than size_, so size_ is cut
// to what was read and end of input is thrown.
void CArchiveReader::Refill(const char* what) {
    constexpr std::size_t kChunk = 64 * 1024;
    bufStart_ = pos_;
    buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - pos_)));
    std::size_t got = 0;
    while (got < buf_.size()) {
        const ssize_t r =
            pread(fd_, buf_.data() + got, buf_.size() - got, static_cast<off_t>(bufStart_ + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw ArchiveError(platform::FormatSystemError("reading the job file", errno));
        if (r == 0) {  // the file shrank under us
            buf_.resize(got);
            size_ = bufStart_ + got;
            EndOfInput(what, 1);
        }
        got += static_cast<std::size_t>(r);
    }
}

// In file mode the window is refilled whenever pos_ falls outside it, so a request that crosses
// the window's end is copied in two pieces.
void CArchiveReader::Take(void* dst, std::size_t n, const char* what) {
    if (n > size_ - pos_) EndOfInput(what, n);
    auto* out = static_cast<unsigned char*>(dst);
    if (fd_ < 0) {
        std::memcpy(out, mem_.data() + pos_, n);
        pos_ += n;
        return;
    }
    while (n > 0) {
        if (pos_ < bufStart_ || pos_ >= bufStart_ + buf_.size()) Refill(what);
        const std::size_t off = static_cast<std::size_t>(pos_ - bufStart_);
        const std::size_t k = std::min(n, buf_.size() - off);
        std::memcpy(out, buf_.data() + off, k);
        out += k;
        n -= k;
        pos_ += k;
    }
}

// Assembles the value from the last byte back to the first, the reverse of WriteLe; the local
// buffer holds at most 8 bytes.
std::uint64_t CArchiveReader::ReadLe(int bytes, const char* what) {
    unsigned char b[8];
    Take(b, static_cast<std::size_t>(bytes), what);
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

// A first byte below FF is a narrow length. FF is followed by 16 bits: FFFE marks a wide string,
// and its length follows again as a byte or as FF plus 16 bits. FFFF escapes to 32 bits, and
// FFFFFFFF escapes to 64 bits. For example, FF FE FF 05 means a wide string of 5 units, which is
// 10 bytes.
std::string CArchiveReader::ReadString(const char* what) {
    const std::uint64_t start = pos_;
    bool wide = false;
    std::uint64_t length = ReadByte(what);
    if (length == 0xFF) {
        length = ReadLe(2, what);
        if (length == 0xFFFE) {  // the wide-string marker; the length follows again
            wide = true;
            length = ReadByte(what);
            if (length == 0xFF) length = ReadLe(2, what);
        }
        if (length == 0xFFFF) {
            length = ReadLe(4, what);
            if (length == 0xFFFFFFFF) length = ReadLe(8, what);
        }
    }
    const std::uint64_t charSize = wide ? 2 : 1;
    // Dividing the bytes left instead of multiplying the length keeps a huge claimed length from
    // overflowing, and the check runs before raw is allocated. pos_ is rewound so that Offset
    // points at the damaged string.
    if (length > Remaining() / charSize) {
        const std::uint64_t left = Remaining();
        pos_ = start;
        throw ArchiveError("The job file is damaged: " + std::string(what) + " at offset " +
                           std::to_string(start) + " claims " + std::to_string(length) +
                           " characters but only " + std::to_string(left) + " bytes are left.");
    }
    std::string raw(static_cast<std::size_t>(length * charSize), '\0');
    Take(raw.data(), raw.size(), what);
    // Narrow bytes are in the Windows western code page; the wide conversion is given the unit
    // count, not the byte count.
    if (!wide) return jobdata::Cp1252ToUtf8(raw);
    return jobdata::Utf16LeBytesToUtf8(reinterpret_cast<const unsigned char*>(raw.data()),
                                       static_cast<std::size_t>(length));
}

#pragma once
// The binary archive format of job files: little-endian integers, one-byte booleans and length-
// prefixed strings, laid out so that files move unchanged between this program and the Windows
// program that first wrote them.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A read that cannot be completed: the input ends early, a length is impossible, or the file
// cannot be read. The message says what was being read and where.
class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CArchiveWriter {
public:
    void WriteInt32(std::int32_t v) { WriteLe(static_cast<std::uint32_t>(v), 4); }
    void WriteUInt32(std::uint32_t v) { WriteLe(v, 4); }
    void WriteInt64(std::int64_t v) { WriteLe(static_cast<std::uint64_t>(v), 8); }
    void WriteBool(bool v) { WriteByte(v ? 1 : 0); }
    void WriteByte(std::uint8_t v) { bytes_ += static_cast<char>(v); }
    // A wide string: the marker FF FE FF, the length in UTF-16 code units (one byte below 255,
    // FF + 16 bits below 65534, else FF FF FF + 32 bits), then the code units little-endian.
    void WriteString(std::string_view utf8);

    const std::string& Bytes() const { return bytes_; }
    std::string Take() { return std::move(bytes_); }

private:
    void WriteLe(std::uint64_t v, int bytes);
    std::string bytes_;
};

// Reads an archive from memory or from a file descriptor (from offset 0, buffered, never more
// than the file holds). Every Read throws ArchiveError when the input cannot supply the value;
// lengths are checked against the bytes left before anything is allocated.
class CArchiveReader {
public:
    explicit CArchiveReader(std::string_view bytes);
    explicit CArchiveReader(std::string&&) = delete;  // the bytes must outlive the reader
    // fd stays owned by the caller; size is the file's size in bytes.
    CArchiveReader(int fd, std::uint64_t size);

    std::int32_t ReadInt32(const char* what) { return static_cast<std::int32_t>(ReadLe(4, what)); }
    std::uint32_t ReadUInt32(const char* what) { return static_cast<std::uint32_t>(ReadLe(4, what)); }
    std::int64_t ReadInt64(const char* what) { return static_cast<std::int64_t>(ReadLe(8, what)); }
    std::uint8_t ReadByte(const char* what) { return static_cast<std::uint8_t>(ReadLe(1, what)); }
    bool ReadBool(const char* what) { return ReadByte(what) != 0; }
    // A wide string (with the marker) or a narrow one (without, in the Windows western code
    // page), returned as UTF-8.
    std::string ReadString(const char* what);

    std::uint64_t Offset() const { return pos_; }
    std::uint64_t Remaining() const { return size_ - pos_; }

private:
    std::uint64_t ReadLe(int bytes, const char* what);
    void Take(void* dst, std::size_t n, const char* what);
    void Refill(const char* what);
    [[noreturn]] void EndOfInput(const char* what, std::uint64_t needed) const;

    std::string_view mem_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
    std::string buf_;  // file mode: bytes [bufStart_, bufStart_ + buf_.size())
    std::uint64_t bufStart_ = 0;
};

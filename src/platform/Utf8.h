#pragma once
// UTF-8 helpers: capacities are counted in characters and a cut never splits a character.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Number of characters (code points) in s.
std::size_t Utf8Length(std::string_view s);
// The longest prefix of s holding at most maxChars characters.
std::string_view Utf8Prefix(std::string_view s, std::size_t maxChars);
// The longest prefix of s of at most maxBytes bytes that ends on a character boundary.
std::string_view Utf8PrefixBytes(std::string_view s, std::size_t maxBytes);

// Whether s is UTF-8: no overlong forms, no code points above U+10FFFF, no stray bytes (encoded
// surrogates pass, as a character reference in an XML file can produce them).
bool IsValidUtf8(std::string_view s);
// Text that may have been written on a Windows machine in its code page, as UTF-8: well-formed
// UTF-8 sequences are kept, every other byte is read as Windows-1252 (so the Windows program's
// "\xB0F" becomes "°F"). Files edited on both kinds of machine come out readable either way.
std::string Utf8FromWindowsText(std::string_view bytes);
// Whether bytes holds anything Utf8FromWindowsText would change (a quick test before copying).
bool NeedsUtf8Repair(std::string_view bytes);

// A text field with a fixed capacity in characters; assignments are cut to the capacity.
template <std::size_t Capacity>
class BoundedString {
public:
    static constexpr std::size_t kCapacity = Capacity;
    BoundedString() = default;
    BoundedString(std::string_view s) { Assign(s); }  // NOLINT: implicit by design
    BoundedString& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }
    void Assign(std::string_view s) { text_.assign(Utf8Prefix(s, Capacity)); }
    void Clear() { text_.clear(); }
    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    operator std::string_view() const { return text_; }  // NOLINT
    friend bool operator==(const BoundedString& a, const BoundedString& b) = default;
    friend bool operator==(const BoundedString& a, std::string_view b) { return a.text_ == b; }

private:
    std::string text_;
};

}  // namespace platform

// Combine's probe for the first record's time over any file bytes: it must never crash, hold a
// line beyond its bound, or find a time where no line starts with a digit.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "document/CombineFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    const auto time = FirstDataLineTime(in);
    if (time && bytes.find_first_of("0123456789") == std::string::npos) std::abort();
    return 0;
}

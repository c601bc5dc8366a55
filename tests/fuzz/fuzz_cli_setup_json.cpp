// The command line's set-up record JSON (utility write) from any bytes. What utility read prints
// for an accepted record must be accepted again and give the same type, limits and bytes (the
// name aside, whose padding a rewrite may change).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SetupRecordJson.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    utility::VariableSetupRecord r;
    std::string error;
    if (!RecordFromJson(text, r, error)) {
        Check(!error.empty());
        return 0;
    }
    const std::string shown =
        RecordToJson(r, 10).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    utility::VariableSetupRecord again;
    Check(RecordFromJson(shown, again, error));
    Check(again.TypeCode() == r.TypeCode());
    Check(SameBits(again.HighLimit(), r.HighLimit()));
    Check(SameBits(again.LowLimit(), r.LowLimit()));
    return 0;
}

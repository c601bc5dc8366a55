// The configuration service's reply checks from any bytes: they must never crash, and whatever
// they accept must hold what the client relies on (a record copied exactly, a write reply that
// names the index, a file name that stays inside the chosen folder).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "utility/UtilityProtocol.h"

using namespace utility;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Set-up read: 38 bytes of head, then the 6-byte tail.
    if (bytes.size() >= 38) {
        VariableSetupRecord r;
        const std::string_view head = bytes.substr(0, 38);
        const std::string_view tail = bytes.substr(38, 6);
        if (CheckReadSetupReply(head, tail, kShutdownVariableIndex, r).empty()) {
            Check(head[0] == '8' && head[1] == kShutdownVariableIndex && tail == kDoneLine);
            Check(std::memcmp(r.bytes.data(), head.data() + 2, kSetupSize) == 0);
        }
    }
    if (bytes.size() >= kReadAllReplySize) {
        std::vector<VariableSetupRecord> records;
        if (CheckReadAllReply(bytes.substr(0, kReadAllReplySize), bytes.substr(kReadAllReplySize, 6), records)
                .empty()) {
            Check(records.size() == kSetupCount);
            for (const auto& r : records)
                for (std::size_t k = kShortSetupSize; k < kSetupSize; ++k) Check(r.bytes[k] == 0);
        }
    }

    // Write replies are at most 37 bytes; the index is the first byte when there is one.
    const int index = size > 0 ? data[0] : 10;
    const std::string_view reply = bytes.substr(size > 0 ? 1 : 0, 37);
    if (CheckWriteReply(reply, index))
        Check(reply.rfind("Variable written", 0) == 0 && reply.find(kDoneMarker) != std::string_view::npos);

    // Lines as the client reads them (at most 511 bytes).
    const std::string_view line = bytes.substr(0, 511);
    FirmwareVersion v;
    if (ParseFirmwareLine(line, v)) Check(v.major >= 0 && v.minor >= 0);
    GreetingHasPrompt(line);
    Check(ParseFileSize(bytes.substr(0, 256)) > 0);

    const std::string name(bytes.substr(0, 255));
    if (IsPlainFileName(name)) {
        const std::string path = LocalFilePath("/chosen/folder", name);
        Check(path.rfind("/chosen/folder/", 0) == 0 && path.find('/', 15) == std::string::npos);
        Check(name != "." && name != "..");
    }
    return 0;
}

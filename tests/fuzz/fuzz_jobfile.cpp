// Job files from disk: any bytes must give either a complete record or an ArchiveError, never a
// crash or an allocation the file cannot back. A decoded record must encode and decode the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jobdata/JobArchive.h"
#include "jobdata/JobFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JobInformation info;
    MarkerLists markers;
    try {
        CArchiveReader in(bytes);
        DecodeJobArchive(in, info, markers);
    } catch (const ArchiveError&) {
        return 0;
    }
    const std::string again = EncodeJobArchive(info, markers);
    JobInformation info2;
    MarkerLists markers2;
    CArchiveReader in2(again);
    DecodeJobArchive(in2, info2, markers2);
    if (!(info2 == info) || !(markers2 == markers)) std::abort();
    return 0;
}

// The configuration client's file listing and file download over any reply bytes, through the
// same socketpair seam as the other reply loops: the logger's side holds the input and closes.
// The first byte picks the operation (and the prompt). Nothing may crash or hang; a listing that
// succeeds ends with "Done", and a download never leaves more on disk than the largest allowed or,
// when it succeeds, other than the announced size.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzPeer.h"
#include "utility/StravikUtility.h"
#include "utility/UtilityProtocol.h"

namespace {

constexpr long long kMaxDownload = 64 * 1024;

void Check(bool condition) {
    if (!condition) std::abort();
}

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz-utility-files-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    const fuzz::ReplyingPeer peer(reply);
    if (peer.ClientFd() < 0) return 0;

    // One client for every input: taking over the next socket closes the last one without the
    // pause of a disconnect, which would slow the search tenfold.
    static CStravikUtility& u = *[] {
        auto* client = new CStravikUtility(false);
        client->SetTimeout(1, 0);
        client->SetPacing(false);
        client->SetMaxDownloadBytes(kMaxDownload);
        return client;
    }();
    u.AdoptConnection(peer.ClientFd(), data[0] & 0x80);
    if (data[0] % 2 == 0) {
        std::vector<std::string> lines;
        const int result = u.ListFiles(lines);
        if (result == 1) Check(!lines.empty() && lines.back() == "Done");
        for (const std::string& line : lines) Check(line.size() < 1024);
    } else {
        const std::string path = utility::LocalFilePath(Folder(), "JOB.CSV");
        platform::ErrorRecord error;
        long long lastKilobytes = 0;
        const int result = u.GetFile(
            "JOB.CSV", Folder(), [&](int, long long kilobytes) { lastKilobytes = kilobytes; }, error);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            Check(st.st_size <= kMaxDownload);
            if (result == 1) Check(st.st_size == utility::ParseFileSize(reply.substr(0, 256)));
        }
        Check(lastKilobytes >= 0);
        ::unlink(path.c_str());
    }
    return 0;
}

// The configuration client's reply loops over any reply bytes: the logger's side of a socketpair
// holds the input and then closes, so every loop meets an end it did not expect as well. The
// first byte picks the operation. Nothing may crash or hang, and what is accepted holds what the
// operation promises.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "utility/StravikUtility.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::send(fds[1], reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);

    // One client for every input: taking over the next socket closes the last one without the
    // pause of a disconnect, which would slow the search tenfold.
    static CStravikUtility& u = *[] {
        auto* client = new CStravikUtility(false);
        client->SetTimeout(1, 0);
        return client;
    }();
    u.AdoptConnection(fds[0], data[0] & 0x80);
    switch (data[0] % 7) {
        case 0: {
            utility::FirmwareVersion v;
            if (u.GetFirmwareVersion(v)) Check(v.major >= 0 && v.minor >= 0);
            break;
        }
        case 1: {
            utility::VariableSetupRecord r;
            u.ReadVariableSetup(r);
            break;
        }
        case 2: {
            std::vector<utility::VariableSetupRecord> records;
            if (u.ReadAllVariableSetups(records) == 0) Check(records.size() == utility::kSetupCount);
            break;
        }
        case 3: {
            utility::VariableSetupRecord r;
            u.WriteVariable(data[0] / 7, r);
            break;
        }
        case 4: {
            std::vector<int> notZeroed;
            const std::vector<int> indices{1, 2, 3};
            if (u.ZeroVariables(indices, notZeroed)) Check(notZeroed.size() <= indices.size());
            break;
        }
        case 5: {
            std::string text;
            if (u.SetClock(&text) == 1) Check(!text.empty() && text.size() < 1024);
            break;
        }
        default:
            u.SendComments({"one", "two"});
            break;
    }
    ::close(fds[1]);
    return 0;
}

// The configuration client's reply loops over any reply bytes: the logger's side of a socketpair
// holds the input and then closes, so every loop meets an end it did not expect as well. The
// first byte picks the operation. Nothing may crash or hang, and what is accepted holds what the
// operation promises.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzPeer.h"
#include "utility/StravikUtility.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const fuzz::ReplyingPeer peer(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (peer.ClientFd() < 0) return 0;

    // One client for every input: taking over the next socket closes the last one without the
    // pause of a disconnect, which would slow the search tenfold.
    static CStravikUtility& u = *[] {
        auto* client = new CStravikUtility(false);
        client->SetTimeout(1, 0);
        return client;
    }();
    u.AdoptConnection(peer.ClientFd(), data[0] & 0x80);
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
    return 0;
}

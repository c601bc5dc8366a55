// The cloud directory's answers from any bytes: the first byte says whether the rest is a lookup
// page or a body (and the body's content type); a body that parses is read as companies and as
// boxes. Nothing may crash, and what is found must stand in the input.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "network/CloudDirectory.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            const std::string url = network::DirectoryUrlFromLookupPage(text, 8000);
            if (!url.empty()) {
                Check(url.rfind("http://", 0) == 0);
                const std::string address = url.substr(7, url.rfind(':') - 7);
                Check(text.find("URL=http://" + address + ":") != std::string_view::npos);
                Check(text.find("<meta") != std::string_view::npos);
            }
            break;
        }
        default: {
            nlohmann::ordered_json body;
            const char* type = data[0] % 3 == 1 ? "application/json; charset=utf-8" : "text/html";
            if (const auto refused = network::ParseCloudBody(type, text, body)) {
                Check(body.is_null() && !refused->text.empty());
                break;
            }
            std::vector<network::CloudCompany> companies;
            if (network::CloudCompaniesOf(body, companies)) Check(companies.size() <= body.size());
            Check(network::CloudBoxesOf(body).size() <= (body.is_structured() ? body.size() : 0));
            break;
        }
    }
    return 0;
}

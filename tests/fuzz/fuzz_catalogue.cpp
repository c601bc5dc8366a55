// The coiled-tubing catalogues (materials and pipe sizes) from any bytes: reading never crashes,
// and what the size dialogs rely on holds: the diameters ascend, no two are the same size, each
// offers at least one wall, and every size line is offered under one of them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fatigue/MaterialCatalog.h"

using namespace fatigue;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MaterialCatalog catalog;
    catalog.ReadMaterialsText(text);
    for (const Material& m : catalog.Materials()) {
        Check(m.name.find('\n') == std::string::npos);
        Check(m.name.empty() || (m.name.front() != ' ' && m.name.back() != ' '));
    }
    catalog.ReadPipeSizesText(text);
    const auto& diameters = catalog.Diameters();
    for (std::size_t k = 1; k < diameters.size(); ++k) {
        Check(diameters[k - 1] < diameters[k]);
        Check(!SameDiameter(diameters[k - 1], diameters[k]));
    }
    std::size_t offered = 0;
    for (double d : diameters) {
        const std::size_t walls = catalog.ThicknessesFor(d).size();
        Check(walls > 0);
        offered += walls;
    }
    Check(offered >= catalog.PipeSizes().size());
    // The same text reads the same way again.
    MaterialCatalog again;
    again.ReadPipeSizesText(text);
    Check(again.PipeSizes().size() == catalog.PipeSizes().size());
    Check(again.Diameters().size() == diameters.size());
    return 0;
}

/*
 * Reads the materials file as bracketed sections of KEY=value lines and the pipe-size file as rows
 * of five numbers, and supplies the fixed manufacturer and weld tables. Each Load... method reads
 * its file whole and hands the text to the matching Read...Text method. Both the loaders and the
 * readers empty the lists they fill before anything else, so a failed or repeated load never mixes
 * old and new rows. WeldTypes order and DeratingForWeld's cases share the same weld index.
 */
#include "fatigue/MaterialCatalog.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/Numbers.h"

namespace fatigue {

namespace {

// An all-blank string yields empty; otherwise leading and trailing spaces, tabs, CR and LF are
// removed, so the CR of a CRLF line goes too.
std::string Trim(std::string s) {
    const char* blanks = " \t\r\n";
    const auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

const std::array<const char*, 12>& MaterialKeys() {
    static const std::array<const char*, 12> keys = {
        "YoungModulus",
        "PoissonRatio",
        "MonotonicYieldStrength",
        "FatigueStrengthCoefficient",
        "FatigueStrengthExponent",
        "FatigueDuctilityCoefficient",
        "FatigueDuctilityExponent",
        "CyclicStrainHardeningCoefficient",
        "CyclicStrainHardeningExponent",
        "CTExponent1",
        "CTExponent2",
        "CTExponent3",
    };
    return keys;
}

const std::array<Manufacturer, 4>& Manufacturers() {
    static const std::array<Manufacturer, 4> list = {{
        {1, "Global Tubing"},
        {2, "Precision Tubing"},
        {3, "Quality Tubing"},
        {4, "South Western"},
    }};
    return list;
}

int ManufacturerCodeForMaterial(const std::string& material) {
    // An empty name has no first character and falls to the default, code 2, as does any first
    // letter other than C, G or Q.
    switch (material.empty() ? '\0' : material[0]) {
        case 'C':
            return 4;
        case 'G':
            return 1;
        case 'Q':
            return 3;
        default:
            return 2;
    }
}

// An unknown code gives an empty string, not null.
const char* ManufacturerName(int code) {
    for (const Manufacturer& m : Manufacturers())
        if (m.code == code) return m.name;
    return "";
}

const std::array<const char*, 3>& WeldTypes() {
    static const std::array<const char*, 3> list = {"bias-fac", "butt-fac", "butt-field"};
    return list;
}

// Index 1 ("butt-fac" in WeldTypes) gives 40; a negative or too large index gives 0.
double DeratingForWeld(int weldIndex) {
    switch (weldIndex) {
        case 0:
            return 10.0;
        case 1:
            return 40.0;
        case 2:
            return 90.0;
        default:
            return 0.0;
    }
}

std::string MissingCatalogText(const std::string& path) {
    return "Materials definition file " + path + " could not be loaded. Please reinstall the software";
}

void MaterialCatalog::Load(const std::string& folder, std::vector<std::string>& messages) {
    std::string message;
    // One message variable serves both loaders, but each failure is pushed at once, so two failed
    // files give two texts.
    if (!LoadMaterials(folder + "/" + kMaterialsFileName, message)) messages.push_back(message);
    if (!LoadPipeSizes(folder + "/" + kPipeSizesFileName, message)) messages.push_back(message);
}

namespace {

bool ReadWholeFile(const std::string& path, std::string& text, std::string& message) {
    // Binary mode keeps line ends as they are; a CR left before the LF is later removed by Trim or
    // skipped by stream extraction.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = MissingCatalogText(path);
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

// The next line of text from pos (without its LF), false at the end.
bool NextLine(std::string_view text, std::size_t& pos, std::string& line) {
    if (pos >= text.size()) return false;
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    line.assign(text.substr(pos, end - pos));
    // pos steps past the LF; a last line without LF is still returned, then pos lies past the end
    // and the next call returns false. Text ending in LF gives no empty last line.
    pos = end + 1;
    return true;
}

}  // namespace

bool MaterialCatalog::LoadMaterials(const std::string& path, std::string& message) {
    materials_.clear();
    std::string text;
    if (!ReadWholeFile(path, text, message)) return false;
    ReadMaterialsText(text);
    return true;
}

void MaterialCatalog::ReadMaterialsText(std::string_view text) {
    materials_.clear();
    const auto& keys = MaterialKeys();
    std::string line;
    std::size_t pos = 0;
    bool inSection = false;
    while (NextLine(text, pos, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            materials_.push_back({Trim(line.substr(1, line.size() - 2)), {}});
            inSection = true;
            continue;
        }
        const auto eq = line.find('=');
        // Lines before the first section are dropped, which also keeps back() from being called on
        // an empty list. Unknown keys are ignored, a repeated key keeps its last value and an
        // absent key stays 0.
        if (!inSection || eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq));
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (key == keys[k])
                materials_.back().values[k] = platform::LeadingDouble(Trim(line.substr(eq + 1)));
    }
}

bool MaterialCatalog::LoadPipeSizes(const std::string& path, std::string& message) {
    sizes_.clear();
    diameters_.clear();
    std::string text;
    if (!ReadWholeFile(path, text, message)) return false;
    ReadPipeSizesText(text);
    return true;
}

void MaterialCatalog::ReadPipeSizesText(std::string_view text) {
    sizes_.clear();
    diameters_.clear();
    std::string line;
    std::size_t pos = 0;
    NextLine(text, pos, line);  // the heading
    while (NextLine(text, pos, line)) {
        std::istringstream fields(line);
        // The classic locale makes extraction read a decimal point whatever the user's locale is.
        fields.imbue(std::locale::classic());
        double v[5];
        int n = 0;
        while (n < 5 && fields >> v[n]) ++n;
        // Fields after the fifth are ignored.
        if (n < 5) continue;  // blank or unreadable lines
        sizes_.push_back({v[0], v[1], {v[2], v[3], v[4]}});
        // Linear scan with the 0.0001 m tolerance: 0.0508 followed by 0.05085 keeps only 0.0508,
        // the first one seen; the sort below then gives ascending order.
        if (std::none_of(diameters_.begin(), diameters_.end(),
                         [&](double d) { return SameDiameter(d, v[0]); }))
            diameters_.push_back(v[0]);
    }
    std::sort(diameters_.begin(), diameters_.end());
}

std::vector<double> MaterialCatalog::ThicknessesFor(double od) const {
    std::vector<double> out;
    for (const PipeSize& s : sizes_)
        if (SameDiameter(s.od, od)) out.push_back(s.thickness);
    return out;
}

}  // namespace fatigue

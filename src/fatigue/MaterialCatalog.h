#pragma once
// The choices of the string dialogs: materials ("cttypes.dat") and pipe sizes ("coiltub.dat"),
// both in the fatigue folder, plus the fixed manufacturer and weld lists. Loaded once by whoever
// opens the fatigue tools and passed on.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace fatigue {

inline constexpr const char* kMaterialsFileName = "cttypes.dat";
inline constexpr const char* kPipeSizesFileName = "coiltub.dat";

struct Material {
    std::string name;
    // YoungModulus, PoissonRatio, MonotonicYieldStrength, FatigueStrengthCoefficient,
    // FatigueStrengthExponent, FatigueDuctilityCoefficient, FatigueDuctilityExponent,
    // CyclicStrainHardeningCoefficient, CyclicStrainHardeningExponent, CTExponent1..3.
    std::array<double, 12> values{};
};
const std::array<const char*, 12>& MaterialKeys();

struct PipeSize {
    double od = 0;         // metres
    double thickness = 0;  // metres
    std::array<double, 3> more{};
};

struct Manufacturer {
    int code;
    const char* name;
};
// 1 "Global Tubing", 2 "Precision Tubing", 3 "Quality Tubing", 4 "South Western".
const std::array<Manufacturer, 4>& Manufacturers();
// The manufacturer code of a material from the first character of its name.
int ManufacturerCodeForMaterial(const std::string& material);
const char* ManufacturerName(int code);

// "bias-fac", "butt-fac", "butt-field", in index order.
const std::array<const char*, 3>& WeldTypes();
// The derating (percent) a weld type brings; 0 for anything else.
double DeratingForWeld(int weldIndex);

// Two diameters within 0.0001 m are the same size.
inline bool SameDiameter(double a, double b) {
    return (a > b ? a - b : b - a) < 0.0001;
}

class MaterialCatalog {
public:
    // Loads both files from folder; messages holds one text per file that could not be loaded.
    void Load(const std::string& folder, std::vector<std::string>& messages);
    // Each loader: false (and the message) when the file cannot be read.
    bool LoadMaterials(const std::string& path, std::string& message);
    bool LoadPipeSizes(const std::string& path, std::string& message);
    // The same from a file's text: "[grade]" sections of KEY=value lines (';' and '#' begin a
    // comment line); a heading line, then one size a line as five numbers.
    void ReadMaterialsText(std::string_view text);
    void ReadPipeSizesText(std::string_view text);

    const std::vector<Material>& Materials() const { return materials_; }
    const std::vector<PipeSize>& PipeSizes() const { return sizes_; }
    // The distinct outside diameters, ascending.
    const std::vector<double>& Diameters() const { return diameters_; }
    // The wall thicknesses offered for a diameter, in file order.
    std::vector<double> ThicknessesFor(double od) const;

private:
    std::vector<Material> materials_;
    std::vector<PipeSize> sizes_;
    std::vector<double> diameters_;
};

std::string MissingCatalogText(const std::string& path);

}  // namespace fatigue

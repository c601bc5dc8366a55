// Unit formatters, the reel capacity and string volume, and the catalogue files we ship.
#include <gtest/gtest.h>

#include <cmath>

#include "fatigue/Formatters.h"
#include "fatigue/MaterialCatalog.h"
#include "fatigue/ReelCapacity.h"
#include "resources/Resources.h"
#include "support/TempDir.h"

using namespace fatigue;

// Formatter 0 shows inches to three decimals, 1 inches to two, 2 feet to two and 3 barrels to one.
// Values are stored in SI, so 0.0381 m / 0.0254 = 1.5 in, 0.158987 m³ is one barrel, and 1 m³
// rounds to 6.3 bbl.
TEST(CFormatManager, ShowsFieldUnitsAndParsesBackToSi) {
    const struct {
        int formatter;
        double stored;
        const char* shown;
    } cases[] = {
        {0, 0.0381, "1.500 in"}, {0, 0.0028448, "0.112 in"}, {0, 0.00318, "0.125 in"},
        {1, 0.0381, "1.50 in"},  {1, 0.060325, "2.38 in"},   {2, 1524.0, "5000.00 ft"},
        {2, 0.3048, "1.00 ft"},  {2, 0, "0.00 ft"},          {3, 0.158987, "1.0 bbl"},
        {3, 1.0, "6.3 bbl"},     {0, -0.0254, "-1.000 in"},
    };
    for (const auto& c : cases) {
        const BaseFormatter& f = CFormatManager::Get(c.formatter);
        EXPECT_EQ(f.Format(c.stored), c.shown) << c.formatter << " " << c.stored;
    }
    // Parsing accepts a bare number, a unit suffix, leading spaces and a decimal comma, and
    // converts back to SI: "5000" feet becomes 5000 / 3.28084 m and 6.28981077 bbl becomes 1 m³.
    const struct {
        int formatter;
        const char* typed;
        double stored;
    } parses[] = {
        {0, "1.5", 0.0381},      {0, "1.5 in", 0.0381},  {0, "1,5", 0.0381}, {2, "5000", 5000 / 3.28084},
        {2, " 1.00 ft", 0.3048}, {3, "6.28981077", 1.0}, {1, "-2", -0.0508},
    };
    for (const auto& p : parses) {
        double v = 0;
        ASSERT_TRUE(CFormatManager::Get(p.formatter).Parse(p.typed, v)) << p.typed;
        EXPECT_NEAR(v, p.stored, 1e-6) << p.typed;
    }
    // A failed parse must return false and leave the output variable as it was, so the 7 shows
    // that neither a unit alone nor empty text writes 0.
    double untouched = 7;
    EXPECT_FALSE(CFormatManager::Get(0).Parse("in", untouched));
    EXPECT_FALSE(CFormatManager::Get(0).Parse("", untouched));
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(IntInch::Format(48), "48 in");
}

// The expected capacities follow (half the flange-core difference − 1.15 × OD + core) × (half the
// difference − 1.15 × OD) × width × a per-size factor × 12. For 96/48/60 at 0.0381 m, 24 −
// 0.043815 = 23.956185, and adding 48 gives 71.956185. A size without a factor, or a flange below
// the core, gives 0.
TEST(ReelCapacity, FollowsThePackingFactorOfTheTubingSize) {
    const struct {
        int flange, core, width;
        double od;
        double expected;
    } cases[] = {
        {96, 48, 60, 0.0381, 71.956185 * 23.956185 * 60 * 179.8 * 12},
        {96, 48, 60, 0.05, 0},    // no packing factor for this size
        {40, 48, 60, 0.0381, 0},  // flange smaller than the core: nothing fits
        {96, 48, 60, 0.03175, (24 - 1.15 * 0.03175 + 48) * (24 - 1.15 * 0.03175) * 60 * 260.4 * 12},
        {138, 72, 72, 0.1143, (33 - 1.15 * 0.0381 + 72) * (33 - 1.15 * 0.0381) * 72 * 20.04 * 12},
        {96, 48, 60, 0.03815, 71.956185 * 23.956185 * 60 * 179.8 * 12},  // within 0.0001 of 1.5 in
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MaxReelLength(c.flange, c.core, c.width, c.od), c.expected, 1e-3) << c.od;
    // This is the first row again, checked against a rounded figure: 71.956185 × 23.956185 × 60 ×
    // 179.8 × 12 is about 2.2316e8.
    EXPECT_NEAR(MaxReelLength(96, 48, 60, 0.0381), 2.2316e8, 0.0001e8);
}

// Each segment adds its bore, π/4 × (OD − 2 × wall)² × length. Here 0.03175² × 1000 plus
// 0.0324104² × 500, times π/4, is about 1.20 m³, which formatter 3 shows as 7.6 bbl.
TEST(ReelCapacity, StringVolumeIsTheBoreOfEverySegment) {
    StringDefinition s;
    s.od = 0.0381;
    s.segments = {{0, 0, 0.003175, 1000.0, 0, 0}, {0, 0, 0.0028448, 500.0, 0, 0}};
    const double id1 = 0.0381 - 2 * 0.003175, id2 = 0.0381 - 2 * 0.0028448;
    EXPECT_NEAR(StringVolume(s), M_PI / 4 * (id1 * id1 * 1000 + id2 * id2 * 500), 1e-12);
    EXPECT_EQ(CFormatManager::Get(3).Format(StringVolume(s)), "7.6 bbl");
}

// The catalogue files are written from the embedded resources into a temporary folder, so the test
// reads exactly the bytes that ship.
TEST(MaterialCatalog, ReadsTheShippedFiles) {
    TempDir dir;
    for (const char* name : {kMaterialsFileName, kPipeSizesFileName})
        WriteFileBytes(dir.File(name), std::string(*resources::Find(name)));
    MaterialCatalog catalog;
    std::vector<std::string> messages;
    catalog.Load(dir.str(), messages);
    EXPECT_TRUE(messages.empty());
    ASSERT_FALSE(catalog.Materials().empty());
    EXPECT_EQ(catalog.Materials()[0].name, "QT-800");
    for (const Material& m : catalog.Materials()) {
        // Every shipped material has the same values[0], the slot that YoungModulus fills in the
        // next test.
        EXPECT_DOUBLE_EQ(m.values[0], 2.0684e11) << m.name;
        EXPECT_GT(m.values[2], 4e8) << m.name;  // minimum yield above 58 ksi
    }
    const std::vector<double>& ods = catalog.Diameters();
    ASSERT_GE(ods.size(), 5u);
    // Diameters come back strictly ascending, the smallest being 0.03175 m, and the walls listed
    // for 0.0381 m start at 0.095 in.
    for (std::size_t i = 1; i < ods.size(); ++i) EXPECT_LT(ods[i - 1], ods[i]);
    EXPECT_NEAR(ods.front(), 0.03175, 1e-6);
    const std::vector<double> walls = catalog.ThicknessesFor(0.0381);
    ASSERT_FALSE(walls.empty());
    EXPECT_NEAR(walls.front(), 0.095 * 0.0254, 1e-7);
}

// With only the materials file present, both the CRLF and the LF sections load and spaces around
// '=' are allowed. The one missing file gives exactly one message and leaves no diameters.
TEST(MaterialCatalog, ParsesItsFormatsAndReportsMissingFiles) {
    TempDir dir;
    WriteFileBytes(dir.File(kMaterialsFileName),
                   "[C-70]\r\nYoungModulus = 200e9\r\nCTExponent3=1.5\r\n\r\n[HS-110]\nPoissonRatio=0.29\n");
    MaterialCatalog catalog;
    std::vector<std::string> messages;
    catalog.Load(dir.str(), messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Materials definition file " + dir.File(kPipeSizesFileName) +
                               " could not be loaded. Please reinstall the software");
    ASSERT_EQ(catalog.Materials().size(), 2u);
    EXPECT_DOUBLE_EQ(catalog.Materials()[0].values[0], 200e9);
    EXPECT_DOUBLE_EQ(catalog.Materials()[0].values[11], 1.5);
    EXPECT_DOUBLE_EQ(catalog.Materials()[1].values[1], 0.29);
    EXPECT_TRUE(catalog.Diameters().empty());

    // Pipe-size rows give OD and wall first. The header, the blank line and "not a line" are
    // skipped, leaving three rows. 0.05081 counts as the same diameter as 0.0508, so two diameters
    // remain and that one lists both walls.
    WriteFileBytes(dir.File(kPipeSizesFileName),
                   "OD t a b c\n0.0508 0.003 1 2 3\n\n0.0381 0.0028 1 2 3\n"
                   "0.05081 0.0035 1 2 3\nnot a line\n");
    std::string message;
    ASSERT_TRUE(catalog.LoadPipeSizes(dir.File(kPipeSizesFileName), message));
    EXPECT_EQ(catalog.PipeSizes().size(), 3u);
    EXPECT_EQ(catalog.Diameters(), (std::vector<double>{0.0381, 0.0508}));
    EXPECT_EQ(catalog.ThicknessesFor(0.0508), (std::vector<double>{0.003, 0.0035}));
}

// The maker comes from the material's first letter, and any other letter or an empty name falls to
// Precision Tubing. Weld codes 0 to 2 give deratings of 10, 40 and 90, and codes outside that
// range give 0.
TEST(MaterialCatalog, ManufacturerFollowsTheMaterialsFirstLetter) {
    const std::pair<const char*, const char*> cases[] = {
        {"CM-80", "South Western"},     {"GT-90", "Global Tubing"}, {"QT-1000", "Quality Tubing"},
        {"HS-110", "Precision Tubing"}, {"", "Precision Tubing"},
    };
    for (const auto& [material, maker] : cases)
        EXPECT_STREQ(ManufacturerName(ManufacturerCodeForMaterial(material)), maker) << material;
    const std::pair<int, double> welds[] = {{0, 10.0}, {1, 40.0}, {2, 90.0}, {-1, 0.0}, {3, 0.0}};
    for (const auto& [weld, derating] : welds) EXPECT_EQ(DeratingForWeld(weld), derating);
}

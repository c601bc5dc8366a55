#pragma once
// The description of a job that every source sends before its data.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jobdata/Data.h"
#include "platform/Utf8.h"

enum JobType : std::int32_t {
    kJobCementing = 0,
    kJobSlickline = 1,
    kJobPumping = 2,  // also generic and fracturing jobs
    kJobCoiledTubing = 3,
    kJobAcid = 4,
};

// The nine variables whose column a completed header resolves, in knownIndex order.
enum KnownVariable : int {
    kKnownPressure,
    kKnownDepth,
    kKnownSpeed,
    kKnownTension,
    kKnownTotalRate,
    kKnownWeight,
    kKnownCirPressure,
    kKnownTotalVolume,
    kKnownWHP,
    kKnownVariableCount
};
inline constexpr std::array<std::string_view, kKnownVariableCount> kKnownVariableNames = {
    "Pressure", "Depth", "Speed", "Tension", "TotalRate", "Weight", "CirPressure", "TotalVolume", "WHP"};

// The job type as the logger writes it ("" for an unknown type).
std::string_view JobTypeLoggerWord(std::int32_t jobType);
// The job type as the data file writes it ("Unknown-%d" for an unknown type).
std::string JobTypeFileWord(std::int32_t jobType);

// The logger's diagnostic block.
struct DiagInfo {
    double v3 = 0;                     // "3V"
    double v5 = 0;                     // "5V"
    double overV = 0;                  // "OverV"
    double accl = 0;                   // "Accl"
    double adsVcc = 0;                 // "ADSVcc"
    double adsRef = 0;                 // "ADSRef"
    double adsTemp = 0;                // "ADSTemp"
    platform::BoundedString<63> text;  // the rest of the line
    friend bool operator==(const DiagInfo&, const DiagInfo&) = default;
};

// Where each kind of header line begins in headerText (-1: not seen).
enum HeaderLine : int {
    kLineJobType,
    kLineSerialNumber,
    kLineDialVariable,
    kLineVariableList,
    kLineUnitList,
    kLineSourceTag,
    kLinePalisorData,
    kLineOther,
    kLineFirmware,
    kLineFpga,
    kLineDiagInfo,
    kHeaderLineCount
};

struct JobHeader {
    static constexpr std::size_t kNameCapacity = 49;
    static constexpr std::size_t kUnitCapacity = 9;
    // A dial name is kept whole (as long as a column name), so that a long one such as "CirPressure"
    // still finds its column.
    static constexpr std::size_t kDialNameCapacity = kNameCapacity;
    static constexpr std::size_t kVersionCapacity = 31;
    static constexpr std::size_t kHeaderTextSize = 8192;  // headerText stays below this many bytes

    std::array<platform::BoundedString<kNameCapacity>, kMaxVariables> names;
    std::int32_t varCount = 0;
    double dialMin = -2000.0;
    double dialMax = 20000.0;
    platform::BoundedString<kNameCapacity> dialName{"Weight"};
    std::int32_t dialIndex = 2;
    std::array<std::int32_t, kMaxVariables> variableList{};
    std::array<platform::BoundedString<kUnitCapacity>, kMaxVariables> units;
    std::int32_t jobType = kJobCementing;
    bool secondary = false;
    std::array<std::int32_t, kKnownVariableCount> knownIndex;
    platform::BoundedString<kVersionCapacity> serialNumber;
    platform::BoundedString<kVersionCapacity> firmwareVersion;
    platform::BoundedString<kVersionCapacity> fpgaVersion;
    std::array<std::uint8_t, kMaxVariables> palisorData{};
    std::string headerText;
    std::array<std::int32_t, kHeaderLineCount> linePos;  // offsets into headerText
    std::optional<DiagInfo> diagInfo;                    // copying the header copies the block
    std::int32_t customColumnCount = 0;

    JobHeader() {
        knownIndex.fill(-1);
        linePos.fill(-1);
    }
    friend bool operator==(const JobHeader&, const JobHeader&) = default;
};

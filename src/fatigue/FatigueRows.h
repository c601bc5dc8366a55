#pragma once
// The rows of the reel database, as the program keeps them in memory. Strings and segments are kept
// in SI units (metres); reels in whole inches and pounds.
#include <cstdint>
#include <string>
#include <vector>

namespace fatigue {

struct Reel {
    std::int64_t id = 0;  // 0: not stored yet (the database assigns the id)
    std::string name;
    std::string model;
    std::int32_t widthIn = 0;
    std::int32_t coreDiaIn = 0;
    std::int32_t flangeDiaIn = 0;
    std::int32_t emptyWeightLbs = 0;
    std::int64_t reelTypeId = 0;  // 0: none (stored as NULL)
    bool modified = false;        // in memory only: edited since loaded

    bool SameData(const Reel& o) const {
        return id == o.id && name == o.name && model == o.model && widthIn == o.widthIn &&
               coreDiaIn == o.coreDiaIn && flangeDiaIn == o.flangeDiaIn &&
               emptyWeightLbs == o.emptyWeightLbs && reelTypeId == o.reelTypeId;
    }
};

struct ReelType {
    std::int64_t id = 0;
    std::string description;
};

struct StringSegment {
    std::int64_t id = 0;
    std::int64_t stringId = 0;
    double thickness = 0;   // wall thickness, metres
    double length = 0;      // metres
    std::int32_t weld = 0;  // weld type at the segment's end (index of WeldTypes())
    double derating = 0;    // percent
};

struct StringDefinition {
    std::int64_t id = 0;  // 0: not stored yet
    std::string name;
    std::string manufacturer;
    std::string material;
    double od = 0;  // outside diameter, metres
    // In memory only.
    std::int64_t reelId = 0;  // the reel it is loaded on, 0 when none
    std::vector<StringSegment> segments;
    bool modified = false;

    double TotalLength() const {
        double sum = 0;
        for (const StringSegment& s : segments) sum += s.length;
        return sum;
    }
};

struct ReelStringPair {
    std::int64_t stringId = 0;
    std::int64_t reelId = 0;
};

}  // namespace fatigue

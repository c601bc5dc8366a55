/*
 * Chooses which header variable fills each report choice of a job type. ChoiceQuantities gives the
 * quantity each choice stands for. MatchChoices scores every untaken variable with Fit, which
 * combines the unit class from KindOfUnit with the exact names of NamedOutright and the word tests
 * of NameSays, then gives each choice its best variable in a fixed order. PreselectChoices keeps
 * stored names the header still has when the job type is unchanged, then matches the other
 * variables only for the choices left empty. All comparisons use names and units normalised by
 * Lower.
 */
#include "reports/ReportChoices.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace reports {

namespace {

enum class UnitKind { kUnknown, kPressure, kRate, kDensity, kVolume, kLength, kSpeed, kForce, kOther };

// Lowercases byte by byte and drops spaces, underscores, hyphens and dots, so "Treating Pressure"
// and "treating_pressure" both become "treatingpressure", and "B.P.M." becomes "bpm".
std::string Lower(std::string_view s) {
    std::string out;
    for (const char c : s)
        if (c != ' ' && c != '_' && c != '-' && c != '.')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

bool Contains(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// Only exact matches after Lower count, which keeps "m" (length) apart from "m3" (volume); an
// empty unit is kUnknown and any unlisted one, such as "cp", is kOther.
UnitKind KindOfUnit(std::string_view unit) {
    std::string u = Lower(unit);
    if (u.empty()) return UnitKind::kUnknown;
    auto in = [&](std::initializer_list<std::string_view> list) {
        return std::find(list.begin(), list.end(), u) != list.end();
    };
    if (in({"psi", "psig", "psia", "kpa", "mpa", "bar", "barg", "atm", "kg/cm2", "ksi"}))
        return UnitKind::kPressure;
    if (in({"bpm", "bbl/min", "bbl/m", "b/m", "bblmin", "m3/min", "m³/min", "gpm", "gal/min", "l/min", "lpm",
            "m3/h", "bph", "bbl/h", "bbl/hr"}))
        return UnitKind::kRate;
    if (in({"ppg", "lb/gal", "lbs/gal", "kg/m3", "kg/m³", "sg", "g/cc", "g/cm3", "lb/ft3", "kg/l"}))
        return UnitKind::kDensity;
    if (in({"bbl", "bbls", "m3", "m³", "gal", "l", "liter", "litre", "ft3", "cuft"}))
        return UnitKind::kVolume;
    if (in({"ft", "feet", "m", "meter", "metre"})) return UnitKind::kLength;
    if (in({"ft/min", "fpm", "m/min", "ft/s", "m/s", "ft/hr", "m/h", "ft/h"})) return UnitKind::kSpeed;
    if (in({"lb", "lbs", "lbf", "klb", "klbs", "kip", "dan", "kn", "kg", "kgf", "t", "ton", "tons"}))
        return UnitKind::kForce;
    return UnitKind::kOther;
}

// The unit kind each quantity needs; kNone needs none and gives kUnknown.
UnitKind UnitOf(Quantity q) {
    switch (q) {
        case Quantity::kTreatingPressure:
        case Quantity::kWellheadPressure:
        case Quantity::kCasingPressure:
            return UnitKind::kPressure;
        case Quantity::kRate:
            return UnitKind::kRate;
        case Quantity::kDensity:
            return UnitKind::kDensity;
        case Quantity::kVolume:
            return UnitKind::kVolume;
        case Quantity::kDepth:
            return UnitKind::kLength;
        case Quantity::kSpeed:
            return UnitKind::kSpeed;
        case Quantity::kTension:
            return UnitKind::kForce;
        case Quantity::kNone:
            break;
    }
    return UnitKind::kUnknown;
}

// The names that name the quantity outright: the header's known variable and the configured one.
bool NamedOutright(Quantity q, const std::string& name, const KnownVariableNames& c) {
    // Empty known or configured names are skipped, so an unset configured name cannot match an
    // empty variable name.
    auto is = [&](std::string_view known) { return !known.empty() && name == Lower(known); };
    switch (q) {
        case Quantity::kTreatingPressure:
            return is(kKnownVariableNames[kKnownPressure]) || is(c.pressure) || is("treatingpressure");
        case Quantity::kRate:
            return is(kKnownVariableNames[kKnownTotalRate]) || is(c.totalRate) || is("pumprate");
        case Quantity::kDensity:
            return is("density");
        case Quantity::kVolume:
            return is(kKnownVariableNames[kKnownTotalVolume]) || is(c.totalVolume) || is("totalvol");
        case Quantity::kDepth:
            return is(kKnownVariableNames[kKnownDepth]) || is(c.depth);
        case Quantity::kSpeed:
            return is(kKnownVariableNames[kKnownSpeed]);
        case Quantity::kTension:
            return is(kKnownVariableNames[kKnownTension]) || is(kKnownVariableNames[kKnownWeight]);
        case Quantity::kWellheadPressure:
            return is(kKnownVariableNames[kKnownWHP]) || is("wellheadpressure");
        case Quantity::kCasingPressure:
            return is(c.casingPressure) || is("casingpressure");
        case Quantity::kNone:
            break;
    }
    return false;
}

// Words of a name that say the quantity, and words that say it is another one.
bool NameSays(Quantity q, const std::string& n) {
    // Substring tests on the lowered name, with words that point elsewhere: "casingpressure" holds
    // "pressure" but also "casing", so it says casing pressure and not treating pressure;
    // "hookweight" is tension but not density.
    switch (q) {
        case Quantity::kTreatingPressure:
            return Contains(n, {"pressure", "press", "treating"}) &&
                   !Contains(n, {"casing", "csg", "annul", "backside", "whp", "wellhead", "cir", "choke"});
        case Quantity::kRate:
            return Contains(n, {"rate", "flow"}) && !Contains(n, {"density"});
        case Quantity::kDensity:
            return Contains(n, {"dens", "weight"}) && !Contains(n, {"hook", "string"});
        case Quantity::kVolume:
            return Contains(n, {"vol", "total", "stage", "cumul"}) && !Contains(n, {"rate"});
        case Quantity::kDepth:
            return Contains(n, {"depth", "md", "tvd"});
        case Quantity::kSpeed:
            return Contains(n, {"speed", "velocity"});
        case Quantity::kTension:
            return Contains(n, {"tension", "weight", "load", "pull"});
        case Quantity::kWellheadPressure:
            return Contains(n, {"whp", "wellhead", "headpress"});
        case Quantity::kCasingPressure:
            return Contains(n, {"casing", "csg", "annul", "backside"});
        case Quantity::kNone:
            break;
    }
    return false;
}

// How well variable (name, unit) fits the quantity; 0 when it does not.
int Fit(Quantity q, std::string_view rawName, std::string_view unit, const KnownVariableNames& c) {
    // Scores run from 5 (named outright, unit fits) and 4 (named outright only) through 3 and 2
    // (name words) to 1 (unit alone). Example: "Pump Rate" in bpm for kRate is "pumprate", named
    // outright, with a fitting unit, so it scores 5. The same name in psi scores 0 at the unit
    // check. kOther and unknown units neither rule out nor add.
    const std::string name = Lower(rawName);
    const UnitKind kind = KindOfUnit(unit);
    const UnitKind wanted = UnitOf(q);
    // A unit of another kind rules a variable out whatever its name says.
    if (kind != UnitKind::kUnknown && kind != UnitKind::kOther && kind != wanted) return 0;
    const bool unitFits = kind == wanted;
    if (NamedOutright(q, name, c)) return 4 + unitFits;
    if (NameSays(q, name)) return 2 + unitFits;
    // By unit alone only where the unit tells the quantity on its own: the pressures share one.
    if (unitFits && wanted != UnitKind::kPressure) return 1;
    return 0;
}

}  // namespace

std::array<Quantity, kChoices> ChoiceQuantities(int jobType) {
    using Q = Quantity;
    // Job types 0 and 2 share one set and 1 and 3 another; any other type gives all kNone, so
    // MatchChoices leaves every choice empty.
    switch (jobType) {
        case 0:
        case 2:
            return {Q::kTreatingPressure, Q::kRate, Q::kDensity, Q::kVolume};
        case 1:
        case 3:
            return {Q::kDepth, Q::kSpeed, Q::kTension, Q::kWellheadPressure};
        case 4:
            return {Q::kRate, Q::kVolume, Q::kTreatingPressure, Q::kCasingPressure};
        default:
            return {Q::kNone, Q::kNone, Q::kNone, Q::kNone};
    }
}

std::array<std::string, kChoices> MatchChoices(const JobHeader& header, int jobType,
                                               const KnownVariableNames& configured) {
    std::array<std::string, kChoices> names;
    const auto quantities = ChoiceQuantities(jobType);
    // The count is clamped so a negative or oversized varCount cannot index past names and units.
    const int n = std::clamp(header.varCount, 0, kMaxVariables);
    std::vector<bool> taken(static_cast<std::size_t>(n), false);
    // The most telling quantities choose first: a wellhead or casing pressure is said by its name,
    // and must not be taken as the treating pressure.
    std::array<int, kChoices> order{0, 1, 2, 3};
    auto rank = [&](int choice) {
        const Quantity q = quantities[static_cast<std::size_t>(choice)];
        return q == Quantity::kWellheadPressure || q == Quantity::kCasingPressure ? 0 : 1;
    };
    // The stable sort keeps the other choices in their own order: for job type 4 the order becomes
    // 3, 0, 1, 2, so casing pressure chooses before rate, volume and treating pressure.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank(a) < rank(b); });
    for (const int choice : order) {
        const Quantity q = quantities[static_cast<std::size_t>(choice)];
        if (q == Quantity::kNone) continue;
        int best = -1;
        int bestFit = 0;
        // With bestFit starting at 0 and a strict >, a fit of 0 is never taken and on equal fits
        // the earliest column wins.
        for (int j = 0; j < n; ++j) {
            if (taken[static_cast<std::size_t>(j)]) continue;
            const int fit = Fit(q, header.names[static_cast<std::size_t>(j)].str(),
                                header.units[static_cast<std::size_t>(j)].str(), configured);
            if (fit > bestFit) {
                bestFit = fit;
                best = j;
            }
        }
        if (best < 0) continue;
        // Marked so that no later choice can take the same variable.
        taken[static_cast<std::size_t>(best)] = true;
        names[static_cast<std::size_t>(choice)] = header.names[static_cast<std::size_t>(best)].str();
    }
    return names;
}

std::array<std::string, kChoices> PreselectChoices(const JobHeader& header, int jobType,
                                                   const std::array<std::string, kChoices>& stored,
                                                   int storedType, const KnownVariableNames& configured) {
    std::array<std::string, kChoices> names;
    JobHeader rest = header;
    // Stored names count only for the same job type, since another type's choices stand for other
    // quantities.
    if (storedType == jobType) {
        for (int k = 0; k < kChoices; ++k) {
            const std::string& name = stored[static_cast<std::size_t>(k)];
            // A stored name is kept only where ColumnOf gives it a positive column in this header.
            if (ColumnOf(header, name) > 0) names[static_cast<std::size_t>(k)] = name;
        }
    }
    // The remaining choices among the variables no stored name took.
    int kept = 0;
    // rest is a compacted copy: variables already named by a kept choice are removed and the
    // others shifted down, so header A, B, C with B kept becomes A, C with varCount 2.
    for (int j = 0; j < header.varCount && j < kMaxVariables; ++j) {
        const std::string name = header.names[static_cast<std::size_t>(j)].str();
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        rest.names[static_cast<std::size_t>(kept)] = header.names[static_cast<std::size_t>(j)];
        rest.units[static_cast<std::size_t>(kept)] = header.units[static_cast<std::size_t>(j)];
        ++kept;
    }
    rest.varCount = kept;
    const auto matched = MatchChoices(rest, jobType, configured);
    // Matches fill only the empty choices, so a kept stored name wins even over a better-fitting
    // variable.
    for (int k = 0; k < kChoices; ++k)
        if (names[static_cast<std::size_t>(k)].empty())
            names[static_cast<std::size_t>(k)] = matched[static_cast<std::size_t>(k)];
    return names;
}

}  // namespace reports

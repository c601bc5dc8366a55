#pragma once
// Which of a job's variables each field-mapping choice of a report takes, found by the variable's
// name and unit: the header's known variable names and the configured ones first, then words of
// the name ("pressure", "rate", "density", ...) and the unit's kind (psi, bbl/min, ppg, bbl, ft,
// ft/min, lbs). A choice that no variable fits stays empty; a variable is taken once. Never a
// choice by position.
#include <array>
#include <string>

#include "document/DocumentSettings.h"
#include "jobdata/JobHeader.h"
#include "reports/ReportTypes.h"

namespace reports {

// The kinds of value the choices stand for.
enum class Quantity {
    kTreatingPressure,
    kRate,
    kDensity,
    kVolume,
    kDepth,
    kSpeed,
    kTension,
    kWellheadPressure,
    kCasingPressure,
    kNone,
};

// The quantity of each choice of the job type ("Treating Pressure:" is kTreatingPressure, ...).
std::array<Quantity, kChoices> ChoiceQuantities(int jobType);

// The variable name of each choice; "" where no variable of the header fits.
std::array<std::string, kChoices> MatchChoices(const JobHeader& header, int jobType,
                                               const KnownVariableNames& configured = {});

// The choices as they are finally taken: a stored name that the header holds (stored: the
// names of the report options, used for storedType only), else the match above.
std::array<std::string, kChoices> PreselectChoices(const JobHeader& header, int jobType,
                                                   const std::array<std::string, kChoices>& stored,
                                                   int storedType, const KnownVariableNames& configured = {});

}  // namespace reports

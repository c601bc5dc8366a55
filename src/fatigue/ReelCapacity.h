#pragma once
// Figures the reel and string dialogs show.
#include "fatigue/FatigueRows.h"

namespace fatigue {

// The length of tubing of outside diameter od (metres) that fits on a reel of the given flange
// diameter, core diameter and width (inches), as the reel dialog shows it with " in": 0 for a
// diameter without a packing factor, or when the tubing does not fit.
double MaxReelLength(int flangeDiaIn, int coreDiaIn, int widthIn, double odMetres);

// The inner volume of a string in cubic metres: per segment π/4 × (OD − 2 × thickness)² × length,
// everything in metres as stored.
double StringVolume(const StringDefinition& string);

}  // namespace fatigue

/*
 * Turns a JobType number into a word in one of two spellings. The logger's spelling uses "ACID"
 * and gives an empty view for an unknown number. The data file's spelling uses "Acid" and writes
 * "Unknown-" followed by the number, so 7 gives "Unknown-7".
 */
#include "jobdata/JobHeader.h"

std::string_view JobTypeLoggerWord(std::int32_t jobType) {
    switch (jobType) {
        case kJobCementing:
            return "Cementing";
        case kJobSlickline:
            return "Slickline";
        case kJobPumping:
            return "Pumping";
        case kJobCoiledTubing:
            return "ColiedTubing";
        case kJobAcid:
            return "ACID";
        default:
            return "";
    }
}

std::string JobTypeFileWord(std::int32_t jobType) {
    switch (jobType) {
        case kJobCementing:
            return "Cementing";
        case kJobSlickline:
            return "Slickline";
        case kJobPumping:
            return "Pumping";
        case kJobCoiledTubing:
            return "ColiedTubing";
        case kJobAcid:
            return "Acid";
        default:
            return "Unknown-" + std::to_string(jobType);
    }
}

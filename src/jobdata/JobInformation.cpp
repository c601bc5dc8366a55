/*
 * Lists every loose string, installation flag and table of JobInformation in three constant
 * tables. Each entry pairs the member, reached through a pointer to member, with the key that
 * names it in JSON and settings, and each string also gets its page caption. Code that reads,
 * writes or shows a record can then walk these lists instead of naming each field. The three
 * accessors return read-only views of the tables, which stay valid for the whole run because the
 * arrays have static storage.
 */
#include "jobdata/JobInformation.h"

namespace {

using J = JobInformation;

// Entries follow the declaration order of the struct's strings, with the two tables left out, as
// JobInfoStringFields promises. A caption may hold a line break, as the pressure-rating and test
// captions do. letterCode is in none of the three lists, so code that only walks them never
// reaches it.
constexpr JobInfoStringField kStrings[] = {
    {"client", &J::client, "Client:"},
    {"well", &J::well, "Well:"},
    {"field", &J::field, "Field:"},
    {"country", &J::country, "Country:"},
    {"typeOfOperation", &J::typeOfOperation, "Type of Operation:"},
    {"comments", &J::comments, "Comments:"},
    {"state", &J::state, "State:"},
    {"lease", &J::lease, "Lease:"},
    {"county", &J::county, "County"},
    {"serviceCompany", &J::serviceCompany, "Service Company:"},
    {"representative", &J::representative, "Representative 1:"},
    {"supervisor", &J::supervisor, "Supervisor:"},
    {"technician", &J::technician, "Specialist 1 / Technician:"},
    {"trainee", &J::trainee, "Specialist 2 / Trainee:"},
    {"operator1", &J::operator1, "Operator1:"},
    {"operator2", &J::operator2, "Operator2:"},
    {"operator3", &J::operator3, "Operator3:"},
    {"crew", &J::crew, "Onshore Contact:"},
    {"longitude", &J::longitude, "Longitude E:"},
    {"latitude", &J::latitude, "Latitude N:"},
    {"date", &J::date, "Date:"},
    {"logoFile", &J::logoFile, "Company Logo:"},
    {"companyAddress", &J::companyAddress, "Address:"},
    {"tubingSize", &J::tubingSize, "Tubing Size:"},
    {"casingSize", &J::casingSize, "Casing Size:"},
    {"depthFrom", &J::depthFrom, "Depth From:"},
    {"rotaryTable", &J::rotaryTable, "Rotary Table:"},
    {"elevationKB", &J::elevationKB, "Elevation K.B.:"},
    {"elevationDF", &J::elevationDF, "Elevation D.F.:"},
    {"tubingHanger", &J::tubingHanger, "Tubing Hanger:"},
    {"groundLevel", &J::groundLevel, "Ground Level:"},
    {"tubingCapacity", &J::tubingCapacity, "Tubing bbl/lnft:"},
    {"endOfTubing", &J::endOfTubing, "End of Tbg:"},
    {"topPerf", &J::topPerf, "Top Perf:"},
    {"bottomPerf", &J::bottomPerf, "Bottom Perf:"},
    {"casingCapacity", &J::casingCapacity, "Casing bbl/lnft:"},
    {"zeroTakenAt", &J::zeroTakenAt, "Zero Taken At"},
    {"swabValue", &J::swabValue, "Swab Value"},
    {"oilWell", &J::oilWell, "Oil Well"},
    {"gasWell", &J::gasWell, "Gas Well"},
    {"waterWell", &J::waterWell, "Water Well"},
    {"wellString", &J::wellString, "String"},
    {"tubingHeadPressure", &J::tubingHeadPressure, "Tubing Head Pressure"},
    {"h2s", &J::h2s, "H2S"},
    {"fluidLevel", &J::fluidLevel, "Fluid Level"},
    {"co2", &J::co2, "Co2"},
    {"aAnnulusPressure", &J::aAnnulusPressure, "A annulus pressure"},
    {"depthReached", &J::depthReached, "Depth Reached"},
    {"truckNumber", &J::truckNumber, "Truck Number"},
    {"lineSize", &J::lineSize, "Cable Size / Wire Size / CT Size"},
    {"lineType", &J::lineType, "Cable Type / Wire Type / CT Wall\nThickness"},
    {"lineCuts", &J::lineCuts, "Total Cable Cuts / Total Wire Cuts / Total Cycles"},
    {"timeWellOpened", &J::timeWellOpened, "Time well opened"},
    {"timeWellClosed", &J::timeWellClosed, "Time well closed"},
    {"workingPressureRating", &J::workingPressureRating, "Working Pressure\nRating"},
    {"serviceType", &J::serviceType, "Service Type"},
    {"pressureTestedTo", &J::pressureTestedTo, "Pressure Tested\nTo"},
    {"testMedium", &J::testMedium, "Test Medium"},
    {"recordBy", &J::recordBy, "Record By"},
    {"witnessBy", &J::witnessBy, "Witness By"},
};

// Each entry pairs a key with a bool member, from land to drillShip, in the file order the header
// states.
constexpr JobInfoFlagField kFlags[] = {
    {"land", &J::land},       {"platform", &J::platform},   {"jackUp", &J::jackUp},
    {"semiSub", &J::semiSub}, {"drillShip", &J::drillShip},
};

// spareTable comes first, as it does in the struct. Each table is 8 rows of 4 strings.
constexpr JobInfoTableField kTables[] = {
    {"spareTable", &J::spareTable},
    {"toolString", &J::toolString},
};

}  // namespace

std::span<const JobInfoStringField> JobInfoStringFields() {
    // The array converts to a span whose length follows the entries above, so a new field needs
    // only a new entry there.
    return kStrings;
}

std::span<const JobInfoFlagField> JobInfoFlagFields() {
    return kFlags;
}

std::span<const JobInfoTableField> JobInfoTableFields() {
    return kTables;
}

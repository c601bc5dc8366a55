#pragma once
// The descriptive record of a job that the operator types in (client, well, crew, completion and
// tool string, well conditions), kept by the document and stored in the job file.
#include <array>
#include <cstdint>
#include <span>
#include <string>

inline constexpr int kJobInfoTableRows = 8;
inline constexpr int kJobInfoTableColumns = 4;
using JobInfoTable = std::array<std::array<std::string, kJobInfoTableColumns>, kJobInfoTableRows>;

struct JobInformation {
    // Location and crew, in the order the job file numbers them (1 to 23).
    std::string client;           // 1 "Client:"
    std::string well;             // 2 "Well:"
    std::string field;            // 3 "Field:"
    std::string country;          // 4 "Country:"
    std::string typeOfOperation;  // 5 "Type of Operation:"
    std::string comments;         // 6 "Comments:" (several lines)
    std::string state;            // 7 "State:"
    std::string lease;            // 8 "Lease:"
    std::string county;           // 9 "County"
    std::string serviceCompany;   // 10 "Service Company:"
    std::string representative;   // 11 "Representative 1:"
    std::string supervisor;       // 12 "Supervisor:"
    std::string technician;       // 13 "Specialist 1 / Technician:"
    std::string trainee;          // 14 "Specialist 2 / Trainee:"
    std::string operator1;        // 15 "Operator1:"
    std::string operator2;        // 16 "Operator2:"
    std::string operator3;        // 17 "Operator3:"
    std::string crew;             // 18 "Onshore Contact:"
    std::string longitude;        // 19 "Longitude E:"
    std::string latitude;         // 20 "Latitude N:"
    std::string date;             // 21 "Date:" as month/day/year
    std::string logoFile;         // 22 "Company Logo:" (a picture file path)
    std::string companyAddress;   // 23 "Address:" (several lines)

    // Shown on no page; carried so that job files keep their layout.
    JobInfoTable spareTable;

    // Tubing and casing.
    std::string tubingSize;      // "Tubing Size:"
    std::string casingSize;      // "Casing Size:"
    std::string depthFrom;       // "Depth From:"
    std::string rotaryTable;     // "Rotary Table:"
    std::string elevationKB;     // "Elevation K.B.:"
    std::string elevationDF;     // "Elevation D.F.:"
    std::string tubingHanger;    // "Tubing Hanger:"
    std::string groundLevel;     // "Ground Level:"
    std::string tubingCapacity;  // "Tubing bbl/lnft:"
    std::string endOfTubing;     // "End of Tbg:"
    std::string topPerf;         // "Top Perf:"
    std::string bottomPerf;      // "Bottom Perf:"
    std::string casingCapacity;  // "Casing bbl/lnft:"

    // Tool string: rows of "Component Description", "OD", "Length", "Fishing Neck Size".
    JobInfoTable toolString;

    std::string zeroTakenAt;         // "Zero Taken At"
    std::string swabValue;           // "Swab Value"
    std::string oilWell;             // "Oil Well"
    std::string gasWell;             // "Gas Well"
    std::string waterWell;           // "Water Well"
    std::string wellString;          // "String"
    std::string tubingHeadPressure;  // "Tubing Head Pressure"
    std::string h2s;                 // "H2S"
    std::string fluidLevel;          // "Fluid Level"
    std::string co2;                 // "Co2"
    std::string aAnnulusPressure;    // "A annulus pressure"
    std::string depthReached;        // "Depth Reached"
    std::string truckNumber;         // "Truck Number"
    std::string lineSize;            // cable, wire or CT size
    std::string lineType;            // cable, wire type or CT wall thickness
    std::string lineCuts;            // total cable or wire cuts, or total cycles
    std::string timeWellOpened;      // "Time well opened"
    std::string timeWellClosed;      // "Time well closed"

    // Installation, one flag each.
    bool land = false;
    bool platform = false;
    bool jackUp = false;
    bool semiSub = false;
    bool drillShip = false;
    // Character code of the report job type's letter: 'W', 'S', 'P' or 'C' (0 until set).
    std::uint8_t letterCode = 0;

    std::string workingPressureRating;  // "Working Pressure\nRating"
    std::string serviceType;            // "Service Type"
    std::string pressureTestedTo;       // "Pressure Tested\nTo"
    std::string testMedium;             // "Test Medium"
    std::string recordBy;               // "Record By"
    std::string witnessBy;              // "Witness By"

    friend bool operator==(const JobInformation&, const JobInformation&) = default;
};

// One loose string of the record with the key that names it in JSON and settings.
struct JobInfoStringField {
    const char* key;
    std::string JobInformation::*member;
    const char* label;  // the field's caption on the job-information pages
};
struct JobInfoFlagField {
    const char* key;
    bool JobInformation::*member;
};
struct JobInfoTableField {
    const char* key;
    JobInfoTable JobInformation::*member;
};

// Every loose string of the record, in declaration order.
std::span<const JobInfoStringField> JobInfoStringFields();
// The five installation flags, in file order.
std::span<const JobInfoFlagField> JobInfoFlagFields();
// The two tables, in file order.
std::span<const JobInfoTableField> JobInfoTableFields();

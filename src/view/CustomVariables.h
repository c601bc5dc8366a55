#pragma once
// Custom variables: columns computed from received columns for every record (a sum, a difference
// or the running standard deviation of one column). The header gains one column per definition
// ("name*") and each record one value per definition, computed here, without Qt, by the same code
// in the desktop program's record sink and in the command line's read.
//
// Threads: ApplyHeader runs wherever a header is applied (the driver's dispatch thread or the GUI
// thread), Compute on the driver's dispatch thread. One short lock guards the resolved columns and
// the standard-deviation rings; it is never held while calling out.
#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"

class Config;

namespace view {

enum CustomVariableType : int { kCustomSum = 0, kCustomDifferential = 1, kCustomStdDev = 2 };
inline constexpr const char* kCustomVariableTypeNames[] = {"Sum", "Differential", "Standard Deviation"};

struct CustomVariable {
    std::string name;
    int type = kCustomSum;
    std::vector<std::string> sources;  // source variable names, in the order chosen
    std::vector<int> sourceColumns;    // resolved value indexes (-1: not a column of the header)
};
using CustomVariableList = std::vector<CustomVariable>;

// Same names, types and sources in the same order (resolved columns are not compared).
bool SameDefinitions(const CustomVariableList& a, const CustomVariableList& b);

// The list dialog's text of a definition: "name = a + b" for a sum, "name = a - b" otherwise, and
// "name = a(STD)" for a standard deviation of one column.
std::string DescribeCustomVariable(const CustomVariable& v);

// The definition dialog's check of the number of chosen sources: "" when it suits the type, else
// the message for the user.
std::string CheckCustomSelection(int type, std::size_t selected);

// The sources of v that are not columns of header (exact names).
std::vector<std::string> MissingSources(const CustomVariable& v, const JobHeader& header);

// The "customVariables" section: one "variable" element (name, type) per definition with a
// "variables" child holding one "variable" element (name) per source.
CustomVariableList ReadCustomVariables(const Config& config);
// Replaces the section with the list (in memory; the caller saves the file).
void WriteCustomVariables(Config& config, const CustomVariableList& list);

// The standard deviation of the last values of one column: a ring of kSize values.
struct StdDevRing {
    static constexpr int kSize = 20;
    std::array<double, kSize> values{};
    int position = 0;  // where the next value goes
    int count = 0;     // values held, at most kSize

    void Push(double v);
    // Population standard deviation of the held values (0 while empty), from the values themselves
    // in two passes so that a large common offset costs no precision; a NaN counts while held.
    double Deviation() const;
};

// Pure steps, also used by the tests.
// The header with one column per definition appended ("name*", logger number -1) after removing a
// previous extension; the definitions' sources resolved against the extended header. More than
// 32 definitions extend nothing (and resolve every source to -1).
JobHeader ExtendHeader(const JobHeader& header, CustomVariableList& definitions);
// Appends one value per definition to record (while it holds fewer than 32), each computed from
// the record's received values. Each standard-deviation column's ring takes the record's value
// once, however many definitions read it. columns: the header's received column count, where the
// custom values start (-1: after the record's own values).
void ComputeCustomValues(Data& record, const CustomVariableList& definitions,
                         std::array<StdDevRing, kMaxVariables>& rings, int columns = -1);

// The definitions with their resolution and rings, shared by the header and record paths.
class CustomVariables {
public:
    // New definitions (from the configuration or the dialogs); sources resolve at the next header.
    void SetDefinitions(CustomVariableList list);
    CustomVariableList Definitions() const;
    // The header as the displays and the store see it; resolves the definitions against it.
    JobHeader ApplyHeader(const JobHeader& header);
    // Appends the custom values to record (nothing without an applied extension).
    void Compute(Data& record);
    // Whether records gain values (definitions exist and the last header was extended).
    bool Active() const;
    // The rings start empty again (the view's lifetime ends the state).
    void ClearRings();

private:
    mutable std::mutex m_;
    CustomVariableList definitions_;
    CustomVariableList active_;  // resolved copy in use by Compute
    int receivedColumns_ = 0;    // the applied header's columns before its custom ones
    std::array<StdDevRing, kMaxVariables> rings_{};
};

}  // namespace view

/*
 * Builds the logger-style header as one string of lines ending in line feeds: labelled lines for
 * the serial number, the firmware and FPGA versions, the job type and the dial range, then four
 * lines that give one entry per variable.
 */
#include "jobdata/HeaderText.h"

#include "platform/Numbers.h"

std::string FormatHeaderText(const JobHeader& h) {
    std::string out = "#  Stravik Job Data\n";
    out += "# SerialNumber " + h.serialNumber.str() + "\n";
    out += "# Firmware Version: " + h.firmwareVersion.str() + "\n";
    out += "# FPGA Version: " + h.fpgaVersion.str() + "\n";
    out += "# JobType ";
    out += JobTypeLoggerWord(h.jobType);
    out += "\n# DialVariable " + h.dialName.str() + " Min " + platform::FormatFixed(h.dialMin, 2) + " Max " +
           platform::FormatFixed(h.dialMax, 2);
    // The variable count is clamped to 0..kMaxVariables so the per-variable arrays are never
    // indexed past their end; for example, varCount 40 gives 32 entries and -3 gives none.
    const int n = h.varCount < 0 ? 0 : (h.varCount > kMaxVariables ? kMaxVariables : h.varCount);
    out += "\n# PalisorData ";
    for (int i = 0; i < n; ++i) out += std::to_string(h.palisorData[i]) + " ";
    out += "\n# VariableList ";
    for (int i = 0; i < n; ++i) out += std::to_string(h.variableList[i]) + " ";
    out += "\n# UnitList ";
    for (int i = 0; i < n; ++i) out += h.units[i].str() + " ";
    // The names line has no label, only "#" followed by each name and a space.
    out += "\n#";
    for (int i = 0; i < n; ++i) out += h.names[i].str() + " ";
    out += "\n";
    return out;
}

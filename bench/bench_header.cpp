// Parsing a job header: a typical logger header of 10 lines and one with 32 columns.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "jobdata/JobHeaderParser.h"

namespace {

std::vector<std::string> TypicalHeader() {
    // Ten lines describing four columns: Pressure, Rate, Volume and Density.
    return {"#  Stravik Job Data",           "# SerialNumber SN-1042",
            "# Firmware Version: 8.6v",      "# FPGA Version: 3.1",
            "# JobType Cementing",           "# DialVariable Pressure Min 0.00 Max 15000.00",
            "# PalisorData 0 0 0 0",         "# VariableList 0 1 2 3",
            "# UnitList psi bpm bbl lb/gal", "# Pressure Rate Volume Density"};
}

std::vector<std::string> WideHeader() {
    // Six fixed lines, followed by four lines that each carry 32 entries.
    std::vector<std::string> lines = {
        "#  Stravik Job Data", "# SerialNumber SN-1042", "# Firmware Version: 8.6v",
        "# FPGA Version: 3.1", "# JobType Pumping",      "# DialVariable Var7 Min 0.00 Max 15000.00"};
    std::string palisor = "# PalisorData", vars = "# VariableList", units = "# UnitList", names = "#";
    for (int i = 0; i < 32; ++i) {
        palisor += " 0";
        vars += " " + std::to_string(i);
        units += " unit" + std::to_string(i);
        names += " Var" + std::to_string(i);
    }
    // Appended in a fixed order: data, variables, units, then the names line last.
    for (auto* l : {&palisor, &vars, &units, &names}) lines.push_back(*l);
    return lines;
}

void ParseHeader(benchmark::State& state, const std::vector<std::string>& lines) {
    // One parser and one output are reused. Each pass runs Reset, PresetVariableList, every line,
    // then Complete, in that order.
    JobHeaderParser parser;
    JobHeader out;
    for (auto _ : state) {
        parser.Reset();
        parser.PresetVariableList();
        for (const auto& l : lines) parser.FeedLine(l);
        parser.Complete(out);
        // Keeping varCount visible stops the compiler from discarding the parse.
        benchmark::DoNotOptimize(out.varCount);
    }
}

void BM_TypicalHeader(benchmark::State& state) {
    ParseHeader(state, TypicalHeader());
}
void BM_Header32Columns(benchmark::State& state) {
    ParseHeader(state, WideHeader());
}

}  // namespace

BENCHMARK(BM_TypicalHeader);
BENCHMARK(BM_Header32Columns);
BENCHMARK_MAIN();

// The Modbus master's own cost per poll: building the request, checking a 125-register reply and
// decoding it into a data line, against a memcpy of the same reply (the baseline, in the same
// run). Run with interleaved repetitions; min and max give the range:
//   build/bench/bench_modbus --benchmark_repetitions=12 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "modbus/ModbusProtocol.h"

using namespace modbus;

namespace {

// 125 registers: 62 floats and one integer, every register a field.
std::vector<PollField> Fields() {
    std::vector<PollField> f;
    for (int i = 0; i < 62; ++i) f.push_back({2 * i, FieldType::Float32, i});
    f.push_back({124, FieldType::Int16, 62});
    return f;
}

std::vector<std::uint8_t> Reply(const ModbusRequest& r) {
    std::vector<std::uint8_t> reply{1, kReadHoldingRegisters, static_cast<std::uint8_t>(2 * r.count)};
    for (int i = 0; i < r.count; ++i) {
        const float v = 1000.0f + 0.37f * static_cast<float>(i);
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        const std::uint16_t reg =
            i % 2 == 0 ? static_cast<std::uint16_t>(bits >> 16) : static_cast<std::uint16_t>(bits);
        reply.push_back(static_cast<std::uint8_t>(reg >> 8));
        reply.push_back(static_cast<std::uint8_t>(reg & 0xFF));
    }
    const std::uint16_t crc = Crc16(reply.data(), reply.size());
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    return reply;
}

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

void BM_PollCycle125Registers(benchmark::State& state) {
    const std::vector<PollField> fields = Fields();
    const auto requests = BuildRequests(fields, 1);
    const std::vector<std::uint8_t> reply = Reply(requests.at(0));
    std::vector<FieldValue> values(fields.size());
    std::string line;
    line.reserve(1024);
    for (auto _ : state) {
        // What one poll does besides waiting for the line: the frame, the check, the values, the text.
        const RequestFrame frame = BuildReadRequest(1, requests[0].start, requests[0].count);
        benchmark::DoNotOptimize(frame);
        line.assign(LineTimeStamp(1700000000));
        if (!DecodeCheckedReply(requests[0], 1, reply.data(), reply.size(), values))
            state.SkipWithError("refused");
        AppendValues(values, line);
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

void BM_MemcpyReply(benchmark::State& state) {
    const auto requests = BuildRequests(Fields(), 1);
    const std::vector<std::uint8_t> reply = Reply(requests.at(0));
    std::vector<std::uint8_t> copy(reply.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), reply.data(), reply.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_PollCycle125Registers)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK(BM_MemcpyReply)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK_MAIN();

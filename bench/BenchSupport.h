#pragma once
// Same-run comparisons for the benchmarks: every registered benchmark runs once per round, rounds
// repeat (--rounds=N, 5 unless given), so a benchmark and its baseline alternate and share
// whatever load the machine has at that moment. At the end each comparison prints the median and
// range of both, and of the ratio taken round by round, with its goal.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Processor time, user and system, in seconds: of this process (RUSAGE_SELF) or of its waited-for
// children (RUSAGE_CHILDREN).
inline double CpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Processor time of the calling thread, in seconds.
inline double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One comparison: subject time / baseline time of one iteration each (both doing the same amount
// of work), per round. `inverse`: the goal is on baseline / subject (a rate as a fraction of the baseline's
// rate).
struct Comparison {
    std::string label;
    std::string subject;
    std::string baseline;
    double goal = 0;  // 0: no goal
    bool inverse = false;
    // Also the ratio of processor times (both run in this process).
    bool processorToo = false;
};

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            samples[r.benchmark_name()].push_back(r.real_accumulated_time /
                                                  static_cast<double>(r.iterations));
            cpu[r.benchmark_name()].push_back(r.cpu_accumulated_time / static_cast<double>(r.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Real time and processor time (of this process' threads) of one iteration, per round.
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, std::vector<double>> cpu;

    // The samples of a benchmark by its name as registered (the name Google Benchmark reports adds
    // "/iterations:1", "/real_time" and the like).
    const std::vector<double>& Of(const std::string& name, bool processor = false) const {
        static const std::vector<double> none;
        for (const auto& [key, v] : processor ? cpu : samples)
            if (key == name ||
                (key.size() > name.size() && key.compare(0, name.size(), name) == 0 &&
                 key[name.size()] == '/' && !std::isdigit(static_cast<unsigned char>(key[name.size() + 1]))))
                return v;
        return none;
    }
};

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

inline std::string Time(double seconds) {
    char buf[64];
    if (seconds >= 1)
        std::snprintf(buf, sizeof buf, "%.3g s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(buf, sizeof buf, "%.3g ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(buf, sizeof buf, "%.3g us", seconds * 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.3g ns", seconds * 1e9);
    return buf;
}

// Runs every benchmark (after the usual flags) for the rounds asked, then prints the comparisons.
// Flags of its own: --rounds=N. Returns the exit status.
inline int Main(int argc, char** argv, const std::vector<Comparison>& comparisons,
                void (*prepare)() = nullptr) {
    int rounds = 5;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    if (prepare) prepare();
    Collector collector;
    for (int r = 0; r < rounds; ++r) {
        std::printf("---- round %d of %d\n", r + 1, rounds);
        std::fflush(stdout);
        benchmark::RunSpecifiedBenchmarks(&collector);
    }
    benchmark::Shutdown();

    std::printf("\n%d rounds; median [min - max] of each, and of the ratio taken round by round:\n", rounds);
    for (const Comparison& c : comparisons) {
        const auto& a = collector.Of(c.subject);
        const auto& b = collector.Of(c.baseline);
        const std::size_t k = std::min(a.size(), b.size());
        if (k == 0) {
            std::printf("%s: not run (%s against %s)\n", c.label.c_str(), c.subject.c_str(),
                        c.baseline.c_str());
            continue;
        }
        std::vector<double> ta, tb, ratio;
        for (std::size_t i = 0; i < k; ++i) {
            const double x = a[i], y = b[i];
            ta.push_back(x);
            tb.push_back(y);
            ratio.push_back(c.inverse ? y / x : x / y);
        }
        const Spread sa = SpreadOf(ta), sb = SpreadOf(tb), sr = SpreadOf(ratio);
        std::printf("%s\n  %s: %s [%s - %s]\n  %s: %s [%s - %s]\n  ratio %s: %.4g [%.4g - %.4g]",
                    c.label.c_str(), c.subject.c_str(), Time(sa.median).c_str(), Time(sa.min).c_str(),
                    Time(sa.max).c_str(), c.baseline.c_str(), Time(sb.median).c_str(), Time(sb.min).c_str(),
                    Time(sb.max).c_str(), c.inverse ? "baseline/subject" : "subject/baseline", sr.median,
                    sr.min, sr.max);
        if (c.goal > 0) {
            const bool met = c.inverse ? sr.median >= c.goal : sr.median <= c.goal;
            std::printf("; goal %s %.4g: %s", c.inverse ? ">=" : "<=", c.goal, met ? "met" : "NOT met");
        }
        std::printf("\n");
        // Processor time as well: on a machine shared with other work a short benchmark may run
        // within one time slice while a longer one is preempted; single-threaded cases compare
        // fairly by it (a child process' time is not counted, so it is not shown for those).
        const auto& pa = collector.Of(c.subject, true);
        const auto& pb = collector.Of(c.baseline, true);
        if (c.processorToo && pa.size() >= k && pb.size() >= k) {
            std::vector<double> pr;
            for (std::size_t i = 0; i < k; ++i) pr.push_back(c.inverse ? pb[i] / pa[i] : pa[i] / pb[i]);
            const Spread sp = SpreadOf(pr), ca = SpreadOf(pa), cb = SpreadOf(pb);
            std::printf("  processor time: %s / %s, ratio %.4g [%.4g - %.4g]\n", Time(ca.median).c_str(),
                        Time(cb.median).c_str(), sp.median, sp.min, sp.max);
        }
    }
    return 0;
}

}  // namespace bench

#pragma once
// Random plain decimals ("-123.4567": 1 to 12 whole digits, 0 to 8 fraction digits, a quarter of
// them negative), the forms a reader's fast path takes, to compare bit for bit with a general one.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

inline void AppendRandomPlainDecimals(std::vector<std::string>& out, std::uint64_t seed, int count) {
    std::mt19937_64 random(seed);
    for (int n = 0; n < count; ++n) {
        std::string t = random() % 4 == 0 ? "-" : "";
        const int whole = 1 + static_cast<int>(random() % 12);
        const int fraction = static_cast<int>(random() % 9);
        for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + random() % 10);
        if (fraction > 0) t += ".";
        for (int k = 0; k < fraction; ++k) t += static_cast<char>('0' + random() % 10);
        out.push_back(t);
    }
}

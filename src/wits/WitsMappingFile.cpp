#include "wits/WitsMappingFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/AtomicFile.h"
#include "platform/Numbers.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"
#include "platform/Utf8.h"

namespace wits {

const std::string_view WitsMappingFile::kHeader =
    "# WITS Configuration file,,,,,\n"
    "# Column 1 is DAQ Var Number 0 - 99,,,,,\n"
    "# Column 2 is 4 digit(WITS Table and Record Number),,,,,\n"
    "# Column 3 Decimal precision Value[-1] means ignore this variable - 1..6 - float with num of digits "
    "after the decimal,,,,,\n"
    "# Column 4 Read Write Direction Value[R] or[r] means Incoming WITS0 data variable Value[W] or anything "
    "else means output data stream,,,,,\n"
    "# Column 5 is a Comment,,,,,\n"
    "# Default WITS setup file,,,,,\n"
    "#,,,,,\n"
    "#,,,,,\n";

namespace {

constexpr std::size_t kMaxErrorChars = 260;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits from at (at least one), then a comma; the position after the comma, or npos.
std::size_t DigitsThenComma(std::string_view s, std::size_t at, bool allowMinus) {
    if (allowMinus && at < s.size() && s[at] == '-') ++at;
    const std::size_t begin = at;
    while (at < s.size() && IsDigit(s[at])) ++at;
    if (at == begin || at >= s.size() || s[at] != ',') return std::string_view::npos;
    return at + 1;
}

long long Decimal(std::string_view digits) {
    long long v = 0;
    bool negative = false;
    for (char c : digits) {
        if (c == '-') {
            negative = true;
            continue;
        }
        v = std::min<long long>(v * 10 + (c - '0'), INT_MAX);
    }
    return negative ? -v : v;
}

// The row pattern "(\d+),(\d+),(-?\d+),([W|R|w|r]),(?:"(.+)"|([^,]+))" tried at one position,
// with the regular expression's greedy choices.
std::optional<WitsMappingLine> MatchAt(std::string_view s, std::size_t p) {
    const std::size_t a = DigitsThenComma(s, p, false);
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = DigitsThenComma(s, a, false);
    if (b == std::string_view::npos) return std::nullopt;
    const std::size_t c = DigitsThenComma(s, b, true);
    if (c == std::string_view::npos) return std::nullopt;
    if (c + 1 >= s.size() || s[c + 1] != ',') return std::nullopt;
    const char direction = s[c];
    if (direction != 'W' && direction != 'w' && direction != 'R' && direction != 'r' && direction != '|')
        return std::nullopt;
    const std::size_t q = c + 2;
    if (q >= s.size() || s[q] == ',') return std::nullopt;
    std::string_view name;
    if (s[q] == '"') {
        // "." stops at a line terminator; the closing quote is the last one before it.
        std::size_t end = q + 1;
        while (end < s.size() && s[end] != '\r' && s[end] != '\n') ++end;
        const std::size_t close = s.substr(0, end).rfind('"');
        if (close != std::string_view::npos && close >= q + 2) name = s.substr(q + 1, close - q - 1);
    }
    if (name.empty()) {
        std::size_t end = q;
        while (end < s.size() && s[end] != ',') ++end;
        name = s.substr(q, end - q);
    }
    WitsMappingLine out;
    const long long varNo = Decimal(s.substr(p, a - 1 - p));
    const long long id = Decimal(s.substr(a, b - 1 - a));
    const long long precision = Decimal(s.substr(b, c - 1 - b));
    out.field.varNo = static_cast<std::int16_t>(std::clamp<long long>(varNo, INT16_MIN, INT16_MAX));
    out.field.record = static_cast<int>(id / 100);
    out.field.item = static_cast<int>(id % 100);
    out.field.enabled = precision >= 0;
    out.field.name = platform::Utf8FromWindowsText(name);
    out.output = direction == 'W' || direction == 'w';
    return out;
}

}  // namespace

std::optional<WitsMappingLine> ParseWitsMappingLine(std::string_view line) {
    // A file saved on Windows ends its lines with CR LF; the CR belongs to no name.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    for (std::size_t p = 0; p < line.size(); ++p) {
        if (!IsDigit(line[p])) continue;
        // A start inside a run of digits gives the same tail as the run's first digit.
        if (p > 0 && IsDigit(line[p - 1])) continue;
        if (auto m = MatchAt(line, p)) return m;
    }
    return std::nullopt;
}

std::string FormatWitsMappingLine(const WitsField& f, bool output) {
    std::string name = f.name;
    // Quoted when a comma or a leading quote would otherwise change the name read back.
    if (name.find(',') != std::string::npos || (!name.empty() && name.front() == '"'))
        name = '"' + name + '"';
    return std::to_string(f.varNo) + ',' + std::to_string(f.record * 100 + f.item) + ',' +
           (f.enabled ? "2" : "-1") + ',' + (output ? 'W' : 'R') + ',' + name;
}

void WitsMappingFile::ReadText(std::string_view text) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        auto m = ParseWitsMappingLine(line);
        if (!m) continue;
        if (m->output) {
            outputLines.emplace_back(line);
            outputFields.push_back(std::move(m->field));
        } else {
            inputLines.emplace_back(line);
            inputFields.push_back(std::move(m->field));
        }
    }
}

bool WitsMappingFile::Read(const std::string& path, platform::ErrorRecord* error) {
    std::string text;
    platform::ErrorRecord e;
    if (!platform::ReadRegularFile(path, kMaxFileBytes, text, e)) {
        if (error) *error = std::move(e);
        return false;
    }
    ReadText(text);
    return true;
}

std::string WitsMappingFile::Text() const {
    std::string out(kHeader);
    // A row without a name is never used and would not read back: it is not written.
    for (const WitsField& f : outputFields)
        if (!f.name.empty()) out += FormatWitsMappingLine(f, true) + '\n';
    for (const WitsField& f : inputFields)
        if (!f.name.empty()) out += FormatWitsMappingLine(f, false) + '\n';
    return out;
}

bool WitsMappingFile::Write(const std::string& path, std::string& error) const {
    error.clear();
    const int err = platform::WriteFileAtomically(path, Text());
    if (!err) return true;
    error = std::string(platform::Utf8Prefix(platform::SystemErrorText(err), kMaxErrorChars));
    return false;
}

bool WitsMappingFile::Update(const std::string& path, Half half, const WitsFields& fields,
                             std::string& error) {
    WitsMappingFile file;
    // A missing file is an empty mapping; one that is there but cannot be read is not replaced,
    // or its other half would be lost.
    platform::ErrorRecord e;
    if (!file.Read(path, &e) && e.code != ENOENT) {
        error = std::string(platform::Utf8Prefix(e.message, kMaxErrorChars));
        return false;
    }
    if (half == Half::Output) {
        file.outputFields = fields;
        file.outputLines.clear();
    } else {
        file.inputFields = fields;
        file.inputLines.clear();
    }
    return file.Write(path, error);
}

}  // namespace wits

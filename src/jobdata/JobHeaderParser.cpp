/*
 * Parses header lines one at a time into an internal JobHeader. Each line is appended to
 * headerText, stripped of its "#" (and of the comma in CSV mode), and kept in lastLine_. A keyword
 * in its first token then picks the field to fill and records where the line began in linePos.
 * Complete must come after the last line has been fed: it takes that last line as the column
 * names, then resolves the dial column and the known columns from them.
 */
#include "jobdata/JobHeaderParser.h"

#include "platform/Numbers.h"

using platform::LeadingDouble;
using platform::LeadingInt;

// Splits a line into tokens separated by runs of blanks, commas and tabs.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view s) : s_(s) {}
    // The next token, or an empty view when none is left.
    std::string_view Next() {
        while (pos_ < s_.size() && IsDelimiter(s_[pos_])) ++pos_;
        // Leading delimiters were skipped just above, so the token is empty only when the line is
        // used up. For example, "a,, b" yields "a", "b", then "".
        const std::size_t start = pos_;
        while (pos_ < s_.size() && !IsDelimiter(s_[pos_])) ++pos_;
        const std::string_view tok = s_.substr(start, pos_ - start);
        // Consuming that single delimiter is what makes Rest start after it: after taking "a" from
        // "a b c", Rest gives "b c".
        if (pos_ < s_.size()) ++pos_;  // the delimiter that ended the token
        return tok;
    }
    // Whatever follows the last token taken (after its delimiter).
    std::string_view Rest() const { return s_.substr(pos_); }

private:
    static bool IsDelimiter(char c) { return c == ' ' || c == ',' || c == '\t'; }
    std::string_view s_;
    std::size_t pos_ = 0;
};

namespace {

bool Contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

bool IsTrailingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void JobHeaderParser::Reset() {
    header_ = JobHeader();
    lastLine_.clear();
    sourceSeen_ = false;
}

void JobHeaderParser::PresetVariableList() {
    for (int i = 0; i < kMaxVariables; ++i) header_.variableList[i] = i;
}

bool JobHeaderParser::FeedLine(std::string_view line) {
    std::string& text = header_.headerText;
    auto append = [&](std::string_view l) -> int {
        // The two extra bytes cover the newline plus one, which keeps headerText below
        // kHeaderTextSize. A line that does not fit is still parsed, but it gets -1 and no linePos
        // entry.
        if (text.size() + l.size() + 2 >= JobHeader::kHeaderTextSize) return -1;
        const int at = static_cast<int>(text.size());
        text.append(l);
        text.push_back('\n');
        return at;
    };

    // Lines under three bytes are stored as they are and classified as nothing. lastLine_ is left
    // untouched, so Complete still sees the previous line.
    if (line.size() < 3) {
        append(line);
        return true;
    }
    while (!line.empty() && IsTrailingSpace(line.back())) line.remove_suffix(1);
    const int at = append(line);

    std::string_view body = line;
    if (!body.empty() && body.front() == '#') body.remove_prefix(1);
    if (csvMode_) {
        while (!body.empty() && IsTrailingSpace(body.front())) body.remove_prefix(1);
        if (!body.empty()) body.remove_prefix(1);  // the comma of "#,"
    }
    // Capped at kLastLineSize - 1 bytes by Utf8PrefixBytes. The tokens below all view this copy.
    lastLine_.assign(platform::Utf8PrefixBytes(body, kLastLineSize - 1));

    Tokenizer tok(lastLine_);
    const std::string_view first = tok.Next();
    HeaderLine kind;

    // Keywords are matched anywhere in the first token, so "JobType:" also matches. The first
    // branch that matches wins.
    if (Contains(first, "JobType")) {
        const std::string_view word = tok.Next();
        // Returning false here leaves jobType as it was, although the line is already in
        // headerText.
        if (word.empty()) return false;
        if (Contains(word, "Cementing"))
            header_.jobType = kJobCementing;
        else if (Contains(word, "Slickline"))
            header_.jobType = kJobSlickline;
        else if (Contains(word, "Pumping"))
            header_.jobType = kJobPumping;
        // "ColiedTubing" and "ACID" are the logger's own spellings, which our data files keep.
        else if (Contains(word, "CoiledTubing") || Contains(word, "Coiled") || Contains(word, "Colied"))
            header_.jobType = kJobCoiledTubing;
        else if (Contains(word, "Generic") || Contains(word, "Fracturing"))
            header_.jobType = kJobPumping;
        else if (Contains(word, "Acid") || Contains(word, "ACID"))
            header_.jobType = kJobAcid;
        else
            return false;
        kind = kLineJobType;
    } else if (Contains(first, "SerialNumber")) {
        // A new serial line drops any earlier diagnostic block. A DiagInfo line has to come after
        // it to survive.
        header_.diagInfo.reset();
        const std::string_view serial = tok.Next();
        if (serial.empty()) return false;
        header_.serialNumber = serial;
        kind = kLineSerialNumber;
    } else if (Contains(first, "DialVariable")) {
        if (!ParseDial(tok)) return false;
        kind = kLineDialVariable;
    } else if (Contains(first, "VariableList")) {
        // Fewer tokens than kMaxVariables leave the remaining entries as they were, for example
        // the values PresetVariableList set.
        for (int i = 0; i < kMaxVariables; ++i) {
            const std::string_view t = tok.Next();
            if (t.empty()) break;
            header_.variableList[i] = LeadingInt(t);
        }
        kind = kLineVariableList;
    } else if (Contains(first, "UnitList")) {
        for (int i = 0; i < kMaxVariables; ++i) {
            const std::string_view t = tok.Next();
            if (t.empty()) break;
            header_.units[i] = t;
        }
        kind = kLineUnitList;
    } else if (Contains(first, "Tidemark") || Contains(first, "Stravik") || Contains(first, "Ondrel")) {
        sourceSeen_ = true;
        // Next answers an empty view when no token follows, which counts as not secondary.
        header_.secondary = Contains(tok.Next(), "Secondary");
        kind = kLineSourceTag;
    } else if (Contains(first, "PalisorData")) {
        for (int i = 0; i < kMaxVariables; ++i) {
            const std::string_view t = tok.Next();
            if (t.empty()) break;
            // The conversion to uint8_t keeps the value modulo 256, so 300 is stored as 44.
            header_.palisorData[i] = static_cast<std::uint8_t>(LeadingInt(t));
        }
        kind = kLinePalisorData;
    } else if (Contains(first, "DiagInfo")) {
        ParseDiagInfo(tok);
        kind = kLineDiagInfo;
    } else if (Contains(first, "Firmware") || Contains(first, "FPGA")) {
        const std::string_view rest = tok.Rest();
        const std::size_t v = rest.find("Version");
        if (v == std::string_view::npos) return false;
        // Skips "Version" and the one character after it. For "Firmware Version: 8.6v", rest is
        // "Version: 8.6v", the substring is " 8.6v", and the loop below trims it to "8.6v". When
        // nothing follows "Version", the value is empty.
        std::string_view value = v + 8 <= rest.size() ? rest.substr(v + 8) : std::string_view();
        // The separator after "Version" may be followed by blanks ("Version: 8.6v").
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (Contains(first, "Firmware")) {
            header_.firmwareVersion = value;
            kind = kLineFirmware;
        } else {
            header_.fpgaVersion = value;
            kind = kLineFpga;
        }
    } else {
        kind = kLineOther;
    }
    // When a kind of line appears again, the later line's offset replaces the earlier one.
    if (at >= 0) header_.linePos[kind] = at;
    return true;
}

bool JobHeaderParser::ParseDial(Tokenizer& tok) {
    const std::string_view name = tok.Next();
    if (name.empty()) return false;
    // CSV form is "name, min[, max]": min is required, and a missing max copies min.
    if (csvMode_) {
        const std::string_view min = tok.Next();
        if (min.empty()) return false;
        const std::string_view max = tok.Next();
        header_.dialName.Assign(platform::Utf8Prefix(name, JobHeader::kDialNameCapacity));
        header_.dialMin = LeadingDouble(min);
        header_.dialMax = max.empty() ? header_.dialMin : LeadingDouble(max);
        return true;
    }
    // Logger form is "name Min v Max v". Without "Min", the dial stays as it was. A missing min
    // value gives 0, a missing "Max" copies min, and "Max" with no value gives 5000.
    if (!Contains(tok.Next(), "Min")) return false;
    header_.dialName.Assign(platform::Utf8Prefix(name, JobHeader::kDialNameCapacity));
    const std::string_view min = tok.Next();
    header_.dialMin = min.empty() ? 0.0 : LeadingDouble(min);
    if (!Contains(tok.Next(), "Max")) {
        header_.dialMax = header_.dialMin;
        return true;
    }
    const std::string_view max = tok.Next();
    header_.dialMax = max.empty() ? 5000.0 : LeadingDouble(max);
    return true;
}

void JobHeaderParser::ParseDiagInfo(Tokenizer& tok) {
    DiagInfo info;
    double* const values[] = {&info.v3,     &info.v5,     &info.overV,  &info.accl,
                              &info.adsVcc, &info.adsRef, &info.adsTemp};
    static constexpr std::string_view kNames[] = {"3V", "5V", "OverV", "Accl", "ADSVcc", "ADSRef", "ADSTemp"};
    // A token that is not the expected name leaves that value 0 and is tried as the next name,
    // so one missing name does not shift the values after it.
    std::string_view candidate = tok.Next();
    // Names are tried in fixed order. With "3V 3.3 OverV 1.2", v3 becomes 3.3, "OverV" fails "5V"
    // and leaves v5 at 0, and then "OverV" matches its own slot. A name with no value ends the
    // loop.
    for (int k = 0; k < 7 && !candidate.empty(); ++k) {
        if (candidate != kNames[k]) continue;
        const std::string_view value = tok.Next();
        *values[k] = LeadingDouble(value);
        candidate = value.empty() ? value : tok.Next();
    }
    std::string_view rest = tok.Rest();
    if (!candidate.empty()) {
        // The unmatched token belongs to the rest of the line.
        rest = std::string_view(candidate.data(), rest.data() + rest.size() - candidate.data());
    }
    info.text = rest;
    header_.diagInfo = std::move(info);
}

void JobHeaderParser::Complete(JobHeader& out) {
    std::string_view names = lastLine_;
    while (!names.empty() && (names.back() == '\r' || names.back() == '\n')) names.remove_suffix(1);
    Tokenizer tok(names);
    for (std::string_view t = tok.Next(); !t.empty() && header_.varCount < kMaxVariables; t = tok.Next()) {
        // In CSV mode the Date and Time columns are left out of the names, so column numbers count
        // only the variables.
        if (csvMode_ && (t == "Date" || t == "Time")) continue;
        header_.names[header_.varCount++] = t;
    }

    header_.dialIndex = -1;
    for (int j = 0; j < header_.varCount; ++j)
        if (header_.names[j] == header_.dialName.str()) {
            header_.dialIndex = j;
            break;
        }
    if (header_.dialIndex < 0) {
        // Index 2 here is the same as the header's default dialIndex.
        header_.dialName = "No Data Available";
        header_.dialIndex = 2;
    }

    // Matching ignores ASCII case. If two columns match one known name, the later column wins.
    for (int j = 0; j < header_.varCount; ++j)
        for (int k = 0; k < kKnownVariableCount; ++k)
            if (EqualsIgnoreCase(header_.names[j].str(), kKnownVariableNames[k])) header_.knownIndex[k] = j;

    // Skipping self-assignment lets out be Header() itself.
    if (&out != &header_) out = header_;
}

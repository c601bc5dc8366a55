/*
 * Parses the historian source text into a connection string, a job id and a rate, and reads or
 * writes the configuration's historian db attribute. ParseHistorianSource splits the text at its
 * last '?', takes job= and rate= out of the parameters after it, and puts any other parameters
 * back onto the connection string. The two configuration functions work through Config's XML node.
 */
#include "historian/HistorianSource.h"

#include <charconv>

#include "app/Config.h"

namespace historian {

namespace {

// True only when the whole text is a number that fits T, so "12x" and "" fail. A value that
// overflows T also fails, because from_chars reports result_out_of_range.
template <typename T>
bool WholeNumber(std::string_view text, T& out) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<HistorianSourceText> ParseHistorianSource(std::string_view text, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return std::nullopt;
    };
    const char* form = "a historian source is historian:CONNINFO?job=ID[&rate=RECORDS_PER_MINUTE]";
    const std::size_t q = text.rfind('?');
    if (q == std::string_view::npos) return fail(form);
    HistorianSourceText out;
    bool haveJob = false;
    std::string kept;  // a URI's own parameters
    std::string_view query = text.substr(q + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.substr(0, 4) == "job=") {
            if (!WholeNumber(pair.substr(4), out.job) || out.job <= 0)
                return fail("job= takes a job's id (historian-jobs lists them)");
            haveJob = true;
        } else if (pair.substr(0, 5) == "rate=") {
            if (!WholeNumber(pair.substr(5), out.rate) || out.rate <= 0)
                return fail("rate= takes records a minute");
        } else if (!pair.empty()) {
            // Other pairs keep their order; empty ones, from "&&" or a trailing "&", are dropped.
            kept += (kept.empty() ? "" : "&") + std::string(pair);
        }
    }
    // job= is required; when rate= is absent, the struct's default rate stays.
    if (!haveJob) return fail(form);
    out.conninfo = std::string(text.substr(0, q));
    if (!kept.empty()) out.conninfo += "?" + kept;
    return out;
}

std::string ReadHistorianDb(const Config& config) {
    const pugi::xml_node n = config.Find("historian");
    return n ? n.attribute("db").value() : "";
}

bool WriteHistorianDb(Config& config, const std::string& conninfo) {
    pugi::xml_node n = config.FindOrCreate("historian");
    if (!n) return false;
    SetAttribute(n, "db", conninfo);
    return config.SaveConfig();
}

}  // namespace historian

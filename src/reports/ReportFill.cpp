/*
 * Writes a job's report into an opened DOCX template through its bookmarks and tables. FillReport
 * runs the steps in a fixed order: the job information texts, the logo, the statistics bookmarks
 * for the job type, the completion figures (job type 4 only), the single-record tables when the
 * statistics hold records, the data table of sampled records with comments, and last the chart
 * pictures after the "graph" bookmark. The helpers share only the ReportContent they read. Its
 * columns are 1-based indexes into statistics rows, whose index 0 holds the record time. Only the
 * data table (by cancellation) and the pictures can fail the fill; a logo problem becomes a
 * warning.
 */
#include "reports/ReportFill.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>

#include "reports/ReportFiles.h"

namespace reports {

namespace {

// Formats one double into a 64-byte buffer; snprintf truncates longer output instead of writing
// past the buffer.
std::string Fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A number the operator typed (with a decimal point, or a decimal comma), 0 when it is none. The
// job file is read the same under every locale.
double Number(const std::string& text) {
    return platform::LeadingDecimal(text);
}

// Lets an unmapped column (0 or less), or one without values, read as 0 instead of being looked up
// in the statistics. Col maps a choice index to its column through content.columns. The statistics
// referenced by s must outlive this wrapper.
struct Stats {
    const ReportStatistics& s;
    int Col(const ReportContent& c, int choice) const { return c.columns[static_cast<std::size_t>(choice)]; }
    bool Has(int col) const { return col > 0 && s.HasValues(col); }
    double Max(int col) const { return Has(col) ? s.Max(col) : 0; }
    double Min(int col) const { return Has(col) ? s.Min(col) : 0; }
    double Avg(int col) const { return Has(col) ? s.average[static_cast<std::size_t>(col)] : 0; }
};

// Some fields appear in two places in the template, so they have a second bookmark ending in "2"
// that gets the same text.
void JobInformationBookmarks(DocxDocument& doc, const ReportContent& c) {
    const JobInformation& i = c.info;
    const std::pair<const char*, const std::string*> rows[] = {
        {"header_client", &i.client},
        {"header_client2", &i.client},
        {"header_lease", &i.lease},
        {"header_well", &i.well},
        {"header_well2", &i.well},
        {"header_state", &i.state},
        {"body_state", &i.state},
        {"header_country", &i.country},
        {"body_country", &i.country},
        {"body_field", &i.field},
        {"body_field2", &i.field},
        {"body_county", &i.county},
        {"body_county2", &i.county},
        {"body_clientrep", &i.representative},
        {"body_clientrep2", &i.representative},
        {"body_dateprep", &i.date},
        {"body_dateprep2", &i.date},
        {"body_prepby", &i.supervisor},
        {"body_prepby2", &i.supervisor},
        {"body_servcompany", &i.serviceCompany},
        {"body_address", &i.companyAddress},
    };
    for (const auto& [name, text] : rows) doc.SetBookmarkText(name, *text);
    doc.SetBookmarkText("body_reporttitle", ReportTitle(c.jobType));
}

// Inserts the logo picture at the "logo" bookmark, and does nothing when no logo file is set or
// the template has no such bookmark. A failure to read the file (errno's text) or to place the
// picture (the document's detail, else a fixed text) becomes one line in warnings rather than an
// error, so the report still completes.
void Logo(DocxDocument& doc, const ReportContent& c, std::string& warnings) {
    if (c.info.logoFile.empty() || !doc.HasBookmark("logo")) return;
    std::string bytes;
    std::string detail;
    if (!ReadFileBytes(c.info.logoFile, bytes))
        detail = std::strerror(errno);
    else if (!doc.SetBookmarkPicture("logo", DocxPicture{bytes, 0, 0}, detail) && detail.empty())
        detail = "no place for the logo";
    if (detail.empty()) return;
    // snprintf cuts the message at 2,048 bytes when the path and the detail are long.
    char buf[2048];
    std::snprintf(buf, sizeof buf,
                  "There was an error inserting logo file '%s' in the report. Error details: %s",
                  c.info.logoFile.c_str(), detail.c_str());
    // Warnings are separated by newlines, and the first one gets no leading newline.
    if (!warnings.empty()) warnings += "\n";
    warnings += buf;
}

// The unit a statistic is shown in: the variable's own, else the one the caption stands for.
std::string UnitOf(const ReportContent& c, int column, const char* fallback) {
    // column is 1-based but units is indexed from 0, so column 3 reads units[2]. An unmapped
    // column, or one beyond the header's variables, takes the fallback.
    if (column > 0 && column <= c.header.varCount) {
        const std::string unit(c.header.units[static_cast<std::size_t>(column - 1)].str());
        if (!unit.empty()) return unit;
    }
    return fallback;
}

// For example, ("%0.2f", 1234.5, "psi") gives "1234.50 psi", and an empty unit gives just
// "1234.50".
std::string WithUnit(const char* format, double v, const std::string& unit) {
    return unit.empty() ? Fmt(format, v) : Fmt(format, v) + " " + unit;
}

// Fills only the bookmarks the job type uses. Type 1 gets max_depth alone. Type 4 gets the third
// choice and the rate, without units. The other types get pressure and rate with units, where the
// names ending in "2" show whole numbers and "rate" shows one decimal.
void StatisticsBookmarks(DocxDocument& doc, const ReportContent& c) {
    static const char* const kAll[] = {"max_tp", "max_tp2",  "max_sr", "max_rate", "avg_tp", "avg_tp2",
                                       "avg_sr", "avg_rate", "min_tp", "min_tp2",  "min_sr", "max_depth"};
    if (!c.stats || c.stats->count == 0) {
        // Nothing to compute from: no value rather than zeros (the data table says why, once).
        for (const char* name : kAll) doc.SetBookmarkText(name, kNoValueText);
        return;
    }
    // c1 and c2 are the columns of the first two choices, 0 when unmapped; Stats then yields 0 for
    // them.
    const Stats s{*c.stats};
    const int c1 = s.Col(c, 0);
    const int c2 = s.Col(c, 1);
    switch (c.jobType) {
        case 1:
            doc.SetBookmarkText("max_depth", Fmt("%0.2f", s.Max(c1)));
            break;
        case 4: {
            const int tp = s.Col(c, 2);
            doc.SetBookmarkText("max_tp2", Fmt("%0.0f", s.Max(tp)));
            doc.SetBookmarkText("min_tp2", Fmt("%0.0f", s.Min(tp)));
            doc.SetBookmarkText("avg_tp2", Fmt("%0.0f", s.Avg(tp)));
            doc.SetBookmarkText("max_rate", Fmt("%0.0f", s.Max(c1)));
            doc.SetBookmarkText("avg_rate", Fmt("%0.0f", s.Avg(c1)));
            break;
        }
        default: {
            // Coiled tubing's first two choices are depth and speed, not pressure and rate: its
            // values carry their variables' own units.
            const bool coiled = c.jobType == 3;
            const std::string u1 = coiled ? UnitOf(c, c1, "ft") : "psi";
            const std::string u2 = coiled ? UnitOf(c, c2, "ft/min") : "bbl/min";
            doc.SetBookmarkText("max_tp", WithUnit("%0.2f", s.Max(c1), u1));
            doc.SetBookmarkText("max_tp2", WithUnit("%0.0f", s.Max(c1), u1));
            doc.SetBookmarkText("max_sr", WithUnit("%0.2f", s.Max(c2), u2));
            doc.SetBookmarkText("max_rate", WithUnit("%0.1f", s.Max(c2), u2));
            // An average of a column without values is written as a bare zero at the matching
            // precision. Max and Min of that column still go through WithUnit, so they read, for
            // example, "0.00 psi".
            doc.SetBookmarkText("avg_tp", s.Has(c1) ? WithUnit("%0.2f", s.Avg(c1), u1) : "0.00");
            doc.SetBookmarkText("avg_tp2", s.Has(c1) ? WithUnit("%0.0f", s.Avg(c1), u1) : "0");
            doc.SetBookmarkText("avg_sr", s.Has(c2) ? WithUnit("%0.2f", s.Avg(c2), u2) : "0.00");
            doc.SetBookmarkText("avg_rate", s.Has(c2) ? WithUnit("%0.1f", s.Avg(c2), u2) : "0.0");
            doc.SetBookmarkText("min_tp", WithUnit("%0.2f", s.Min(c1), u1));
            doc.SetBookmarkText("min_tp2", WithUnit("%0.0f", s.Min(c1), u1));
            doc.SetBookmarkText("min_sr", WithUnit("%0.2f", s.Min(c2), u2));
            break;
        }
    }
}

// Derives volumes from the operator's completion figures. The tubing volume is end of tubing times
// tubing capacity. The casing volume down to each perforation is its depth below the tubing end
// times the casing capacity, and the flush volume adds the tubing volume. For example, end 8000
// ft, tubing 0.00579 bbl/ft, casing 0.0238 bbl/ft and top perforation 8100 give 46.32, 2.38 and a
// flush of 48.70. Text that is not a number counts as 0, and a perforation above the tubing end
// gives a negative value.
void CompletionBookmarks(DocxDocument& doc, const JobInformation& i) {
    const double endOfTubing = Number(i.endOfTubing);
    const double tubingCapacity = Number(i.tubingCapacity);
    const double casingCapacity = Number(i.casingCapacity);
    const double tbgCapacity = endOfTubing * tubingCapacity;
    const double tbgTop = (Number(i.topPerf) - endOfTubing) * casingCapacity;
    const double tbgBottom = (Number(i.bottomPerf) - endOfTubing) * casingCapacity;
    // Capacities (bbl/ft) are a few thousandths: two decimals would round them away.
    const std::tuple<const char*, double, const char*> rows[] = {
        {"tubingSize", Number(i.tubingSize), "%0.2f"},
        {"tubingInFt", tubingCapacity, "%0.5f"},
        {"endOfTbg", endOfTubing, "%0.2f"},
        {"topPerf", Number(i.topPerf), "%0.2f"},
        {"bottomPerf", Number(i.bottomPerf), "%0.2f"},
        {"casingInFt", casingCapacity, "%0.5f"},
        {"tbgCapacity", tbgCapacity, "%0.2f"},
        {"tbgTopPerf", tbgTop, "%0.2f"},
        {"tbgBottomPerf", tbgBottom, "%0.2f"},
        {"flushTopPerf", tbgTop + tbgCapacity, "%0.2f"},
        {"flushBottomPerf", tbgBottom + tbgCapacity, "%0.2f"},
    };
    for (const auto& [name, v, format] : rows) doc.SetBookmarkText(name, Fmt(format, v));
}

// An unmapped column (0) gives empty text, so its table cell stays blank.
std::string Cell(const ReportStatistics::Row& row, int column) {
    return column > 0 ? Fmt("%0.2f", row[static_cast<std::size_t>(column)]) : std::string();
}

// The six tables of single records and the summary row of table 1.
void RecordTables(DocxDocument& doc, const ReportContent& c) {
    // FillReport calls this only when the statistics hold at least one record. Column 0 is time,
    // so minRecord[0] and maxRecord[0] are the earliest and the latest record.
    const ReportStatistics& st = *c.stats;
    const Stats s{st};
    // main is the column of the choice that PressureChoice gives for the job type.
    const int main = s.Col(c, PressureChoice(c.jobType));
    const int c1 = s.Col(c, 0);
    const bool acid = c.jobType == 4;
    // The data table is table 3: the records go into the tables around it.
    const std::array<int, 6> tables =
        acid ? std::array<int, 6>{5, 6, 7, 8, 9, 10} : std::array<int, 6>{2, 4, 5, 6, 7, 8};
    // cells[0] takes the time and cells[1..] take the choices in order, so the array needs
    // kChoices + 1 entries.
    const std::array<int, 5> cells =
        acid ? std::array<int, 5>{1, 3, 4, 5, 6} : std::array<int, 5>{2, 4, 5, 6, 7};
    // none is an all-zero row for a column without values. With present false, every cell of that
    // table is left empty, the time included.
    const ReportStatistics::Row none{};
    // The order matches tables: earliest, latest, maximum of the pressure choice, maximum of the
    // first choice, minimum of the pressure choice, minimum of the first choice.
    const std::array<std::pair<const ReportStatistics::Row*, bool>, 6> rows = {{
        {&st.minRecord[0], true},
        {&st.maxRecord[0], true},
        {s.Has(main) ? &st.maxRecord[static_cast<std::size_t>(main)] : &none, s.Has(main)},
        {s.Has(c1) ? &st.maxRecord[static_cast<std::size_t>(c1)] : &none, s.Has(c1)},
        {s.Has(main) ? &st.minRecord[static_cast<std::size_t>(main)] : &none, s.Has(main)},
        {s.Has(c1) ? &st.minRecord[static_cast<std::size_t>(c1)] : &none, s.Has(c1)},
    }};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto& [row, present] = rows[k];
        std::vector<std::pair<int, std::string>> texts;
        texts.emplace_back(cells[0], present ? ClockText(static_cast<std::int64_t>((*row)[0])) : "");
        for (int q = 0; q < kChoices; ++q)
            texts.emplace_back(cells[static_cast<std::size_t>(q + 1)],
                               present ? Cell(*row, c.columns[static_cast<std::size_t>(q)]) : "");
        doc.WriteLastRow(tables[k], texts);
    }
    // The span from the earliest to the latest record in minutes; for example, 08:00:00 to
    // 09:30:00 gives 90.00.
    const double minutes = (st.maxRecord[0][0] - st.minRecord[0][0]) / 60.0;
    // Table 1's summary row holds the maximum of the second choice and the minutes for types 0, 2
    // and 3. For type 1 it holds the maximum depth, the tension in the record of that maximum, and
    // the minutes. Type 4 gets no summary row.
    if (c.jobType == 0 || c.jobType == 2 || c.jobType == 3) {
        // Coiled tubing's maximum is a speed in its variable's unit; the others' a rate in bbl/min,
        // as the table's heading says.
        const int c2 = s.Col(c, 1);
        const std::string unit = c.jobType == 3 ? UnitOf(c, c2, "ft/min") : "";
        doc.WriteLastRow(1, {{1, WithUnit("%0.2f", s.Max(c2), unit)}, {2, Fmt("%0.2f", minutes)}});
    } else if (c.jobType == 1) {
        const int tension = s.Col(c, 2);
        // Left empty when the first choice has no values or tension is unmapped.
        const std::string atMax =
            s.Has(c1) && tension > 0 ? Cell(st.maxRecord[static_cast<std::size_t>(c1)], tension) : "";
        doc.WriteLastRow(1, {{1, Fmt("%0.2f", s.Max(c1))}, {2, atMax}, {3, Fmt("%0.2f", minutes)}});
    }
}

// Fills table 3 with a heading of "Time" and up to five variables, then the records of the period
// with the comments merged in by time. Records are thinned: one less than kDataTableStep seconds
// after the last listed one is skipped, so records at 0, 30, 61, 100 and 125 list 0, 61 and 125.
// Returns false only on cancellation. A template with fewer than three tables is left alone, and
// that counts as done.
bool DataTable(DocxDocument& doc, const ReportContent& c, const std::atomic<bool>* keepGoing) {
    constexpr int kTable = 3;
    if (doc.TableCount() < kTable) return true;
    const int shown = std::clamp(c.header.varCount, 0, 5);
    // A job of fewer variables has fewer columns, not columns without a heading.
    doc.KeepColumns(kTable, 1 + shown);
    std::vector<std::pair<int, std::string>> head = {{1, "Time"}};
    for (int k = 0; k < shown; ++k) {
        const auto u = static_cast<std::size_t>(k);
        head.emplace_back(k + 2, c.header.names[u].str() + " (" + c.header.units[u].str() + ")");
    }
    doc.WriteLastRow(kTable, head);
    std::size_t nextComment = 0;
    // Emits, in time order, each comment not yet emitted that is earlier than time; with all set,
    // it emits the rest. This depends on comments being sorted by time, or a late comment would
    // hold back earlier ones.
    auto commentsBefore = [&](std::int64_t time, bool all) {
        while (nextComment < c.comments.size() && (all || c.comments[nextComment].time < time)) {
            const ReportComment& m = c.comments[nextComment++];
            doc.AppendRow(kTable, {ClockText(m.time), m.text});
        }
    };
    bool listed = false;
    std::int64_t lastListed = 0;
    if (c.records) {
        const std::size_t n = c.records->Count();
        for (std::size_t i = 0; i < n; ++i) {
            // Checks for cancellation once every 4,096 records (when the low 12 bits of i are
            // zero) rather than on each record.
            if (keepGoing && (i & 4095) == 0 && !keepGoing->load()) return false;
            const Data* r = c.records->At(i);
            if (!r || r->time < c.from) continue;
            // The first record after to ends the scan, which assumes the records are in time
            // order.
            if (r->time > c.to) break;
            if (listed && r->time - lastListed < kDataTableStep) continue;
            commentsBefore(r->time, false);
            std::vector<std::string> row = {ClockText(r->time)};
            for (int k = 0; k < shown; ++k)
                row.push_back(k < r->count ? Fmt("%0.2f", r->values[static_cast<std::size_t>(k)]) : "");
            doc.AppendRow(kTable, row);
            listed = true;
            lastListed = r->time;
        }
    }
    // With no record in the period, a single row says so; the period's comments still follow it.
    if (!listed) doc.AppendRow(kTable, {kNoRecordsText});
    // Comments at or after the last listed record, or all of them when none was listed, go at the
    // end.
    commentsBefore(0, true);
    return true;
}

// Places blocks after the "graph" bookmark: one picture per vertical page, then, when the
// horizontal graph was asked for, its picture or a text saying it is missing. With no bookmark or
// no blocks, nothing is inserted and the call succeeds.
bool Pictures(DocxDocument& doc, const ReportContent& c, std::string& error) {
    if (!doc.HasBookmark("graph")) return true;
    std::vector<DocxDocument::Block> blocks;
    for (const std::string& png : c.verticalPages) {
        // A page of 1,800 x 2,400 pixels shown 6 inches wide.
        DocxDocument::Block b;
        b.picture = true;
        // Sizes are in English Metric Units, 914,400 per inch: 6 by 8 inches, which keeps the
        // page's 3:4 shape.
        b.image = DocxPicture{png, 6 * 914400, 8 * 914400};
        blocks.push_back(std::move(b));
    }
    if (c.printHorizontal) {
        DocxDocument::Block b;
        if (c.horizontalPicture.empty()) {
            b.text = kNoHorizontalText;
        } else {
            // A floating shape at its own size, turned a quarter to the left to fill a portrait page.
            b.picture = true;
            b.image = DocxPicture{c.horizontalPicture, 0, 0, true, 270};
        }
        blocks.push_back(std::move(b));
    }
    return blocks.empty() || doc.InsertBlocksAfterBookmark("graph", blocks, error);
}

}  // namespace

// Uses the local time zone through localtime_r and drops the date, so 7 h 5 min 9 s past midnight
// gives "07:05:09".
std::string ClockText(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Cancellation is checked only inside DataTable. A false return is therefore either a
// cancellation, with error untouched, or a failed picture insertion, with error set.
bool FillReport(DocxDocument& doc, const ReportContent& c, std::string& error, std::string& warnings,
                const std::atomic<bool>* keepGoing) {
    JobInformationBookmarks(doc, c);
    Logo(doc, c, warnings);
    StatisticsBookmarks(doc, c);
    if (c.jobType == 4) CompletionBookmarks(doc, c.info);
    // The record tables read minRecord[0] and maxRecord[0], so they need at least one record.
    if (c.stats && c.stats->count > 0) RecordTables(doc, c);
    if (!DataTable(doc, c, keepGoing)) return false;
    if (!Pictures(doc, c, error)) return false;
    return true;
}

}  // namespace reports

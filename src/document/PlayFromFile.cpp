/*
 * Carries out the From File command without a window, with the dialog and the connection passed in
 * as FromFileSteps. The file name and rate are read from the profile, the dialog edits them, and
 * they are written back. The options are then turned into a file device whose rate is kept in
 * range and whose CSV mode follows the extension. That device goes to the connect step, or else to
 * the document's ConnectDevice in logger mode.
 */
#include "document/PlayFromFile.h"

#include <algorithm>
#include <cctype>

#include "document/TidemarkDoc.h"

namespace {
constexpr const char* kFileNameEntry = "FileName";
constexpr const char* kDataRateEntry = "DataRate";
}  // namespace

FromFileOptions LoadFromFileOptions(const platform::ProfileStore& profile) {
    FromFileOptions o;
    o.fileName = profile.GetString(kFromFileSection, kFileNameEntry, "");
    // A missing entry yields an empty file name and the default rate.
    o.dataRate = profile.GetInt(kFromFileSection, kDataRateEntry, FromFileOptions::kDefaultRate);
    return o;
}

bool SaveFromFileOptions(platform::ProfileStore& profile, const FromFileOptions& options) {
    // Both writes are always attempted, even when the first one fails; the result is true only
    // when both succeed.
    const bool name = profile.WriteString(kFromFileSection, kFileNameEntry, options.fileName);
    const bool rate = profile.WriteInt(kFromFileSection, kDataRateEntry, options.dataRate);
    return name && rate;
}

bool IsCsvFileName(const std::string& path) {
    if (path.size() < 4) return false;
    // Only the last four characters are lowered. Example: "Run.CSV" gives ".csv" and true; "csv"
    // is shorter than four characters and gives false.
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".csv";
}

std::unique_ptr<CFileDevice> MakeFromFileDevice(const FromFileOptions& options) {
    // Example: a stored rate of 0 becomes 1, and 2000000 becomes 1000000.
    const int rate = std::clamp(options.dataRate, FromFileOptions::kMinRate, FromFileOptions::kMaxRate);
    auto device = std::make_unique<CFileDevice>(FileOptions(options.fileName, rate));
    device->SetCsvMode(IsCsvFileName(options.fileName));
    return device;
}

FromFileOutcome PlayFromFile(CTidemarkDoc& doc, platform::IUiHost& ui, platform::ProfileStore& profile,
                             const FromFileSteps& steps) {
    // The question is asked only when a source is connected; "Yes" disconnects it and stops the
    // outputs before the dialog is shown.
    if (doc.IsConnected()) {
        if (ui.Ask("Are you sure you want to stop downloading?", platform::MsgButtons::YesNo,
                   platform::MsgIcon::Question) != platform::MsgAnswer::Yes)
            return FromFileOutcome::Kept;
        doc.Disconnect(true);
    }
    FromFileOptions options = LoadFromFileOptions(profile);
    // A missing dialog step counts as Cancel, so the options are neither saved nor used.
    if (!steps.dialog || !steps.dialog(options)) return FromFileOutcome::Cancelled;
    // A failed save only loses the choice for next time; the replay goes on.
    SaveFromFileOptions(profile, options);
    auto device = MakeFromFileDevice(options);
    const bool ok = steps.connect ? steps.connect(std::move(device))
                                  : doc.ConnectDevice(std::move(device), CTidemarkDoc::kLoggerMode);
    return ok ? FromFileOutcome::Connected : FromFileOutcome::Failed;
}

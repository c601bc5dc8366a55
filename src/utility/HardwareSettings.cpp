/*
 * Two procedures that edit logger variable set-ups through the utility protocol. Each reads the
 * current record, asks the user through IHardwareSettingsInput, writes back and reports through
 * IUiHost. Shutdown pressure uses one connection for a single record and logs the new value as a
 * job comment. Weight limits reads all records, picks the first limit-range variable and loops the
 * dialog until the limits are consistent. BusyScope raises the busy state only around the write.
 */
#include "utility/HardwareSettings.h"

#include <charconv>

#include "utility/StravikUtility.h"

namespace utility {

namespace {

constexpr const char* kDefaultHost = "192.168.0.5";

// Two decimals with a point whatever the locale: the text goes to the logger and the job.
std::string TwoDecimals(double v) {
    // The result does not depend on the locale, for example 1234.5 gives "1234.50".
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

// SetBusy(false) runs however the enclosing block is left, so the busy state cannot stay on after
// the write.
struct BusyScope {
    explicit BusyScope(IHardwareSettingsInput& in) : input(in) { input.SetBusy(true); }
    ~BusyScope() { input.SetBusy(false); }
    IHardwareSettingsInput& input;
};

}  // namespace

std::string HardwareHost(const HardwareEndpoint& at) {
    // An empty configured host falls back to the built-in default address.
    return at.host.empty() ? kDefaultHost : at.host;
}

std::string CheckLimits(double high, double low) {
    // Equal limits are accepted; only low strictly above high is refused.
    return low > high ? "Higher limit cannot be < Lower Limit" : "";
}

bool SetShutdownPressure(const HardwareEndpoint& at, platform::IUiHost& ui, IHardwareSettingsInput& input) {
    const std::string host = HardwareHost(at);
    CStravikUtility u(false);
    u.SetPort(at.port);
    u.SetTimeout(at.timeoutSeconds, 0);
    // SetHost is checked first; when it fails, no connection is attempted, and both failures give
    // the same message.
    if (!u.SetHost(host) || !u.Connect()) {
        ui.Show("Cannot connect to Stravik at " + host, platform::MsgIcon::Error);
        return false;
    }
    VariableSetupRecord record;
    // A non-zero result from the read is a failure.
    if (u.ReadVariableSetup(record) != 0) {
        ui.Show("Could not get variable information from Stravik at " + host, platform::MsgIcon::Error);
        return false;
    }
    // The record must be a relay variable, or the value would land in a variable of another kind.
    if (record.TypeCode() != kRelayTypeCode) {
        ui.Show(
            "Variable #11 has not been properly setup for Shutdown Pressure. Please change the type to Relay "
            "using Stravik System Utility",
            platform::MsgIcon::Error);
        return false;
    }
    double value = record.ShutdownPressure();
    // Cancelling ends the procedure without a message or a write.
    if (!input.EditShutdownPressure(value)) return false;
    // A value outside 0..kMaxShutdownPressure, or NaN (both comparisons fail), ends the procedure
    // without a message or a write.
    if (!(value >= 0 && value <= kMaxShutdownPressure)) return false;
    bool ok;
    {
        BusyScope busy(input);
        record.SetShutdownPressure(static_cast<float>(value));
        // The value is narrowed to float for the record before the write.
        ok = u.WriteVariableSetup(record) == 0;
        if (ok) {
            // The comment is added to the job and sent to the logger only after a successful
            // write.
            const std::string comment = "Shutdown Pressure set to " + TwoDecimals(value);
            input.AddJobComment(comment);
            u.SendComments({comment});
        }
    }
    // The connection is closed before either result message is shown.
    u.Disconnect();
    if (!ok) {
        // A write the logger did not take is said, not passed over in silence.
        ui.Show("An error occurred while saving the shutdown pressure to Stravik. Error Details: " +
                    u.GetError().message,
                platform::MsgIcon::Error);
        return false;
    }
    ui.Show("Shutdown Pressure has been set successfully", platform::MsgIcon::Information);
    return true;
}

bool SetWeightLimits(const HardwareEndpoint& at, platform::IUiHost& ui, IHardwareSettingsInput& input) {
    const std::string host = HardwareHost(at);
    CStravikUtility u(true);
    u.SetPort(at.port);
    u.SetTimeout(at.timeoutSeconds, 0);
    std::vector<VariableSetupRecord> records;
    // No explicit Connect here. A negative count from reading the set-ups is a failure, and its
    // error text is appended to the message.
    if (!u.SetHost(host) || u.ReadAllVariableSetups(records) < 0) {
        ui.Show("Could not get variable information from Stravik at " + host + ". " + u.GetError().message,
                platform::MsgIcon::Error);
        return false;
    }
    int limit = -1;
    // Only the first 32 records are searched, and the first limit-range variable found is the one
    // edited.
    for (int i = 0; i < 32 && i < static_cast<int>(records.size()); ++i)
        if (records[static_cast<std::size_t>(i)].TypeCode() == kLimitRangeTypeCode) {
            limit = i;
            break;
        }
    if (limit < 0) {
        ui.Show("Please use Stravik Utilities to setup one of the variables' input type as 'N- Limit Range'",
                platform::MsgIcon::Error);
        return false;
    }
    std::vector<std::string> names;
    int selected = 0;
    // Up to 90 records are listed and blank ones skipped, so `selected` indexes names, not
    // records. For example, with record 0 blank and limit = 2, names are ["2 - A", "3 - B"] and
    // selected = 1.
    for (int i = 0; i < 90 && i < static_cast<int>(records.size()); ++i) {
        const auto& r = records[static_cast<std::size_t>(i)];
        if (r.IsBlank()) continue;
        if (i == limit) selected = static_cast<int>(names.size());
        names.push_back(std::to_string(i + 1) + " - " + r.Name());
    }
    VariableSetupRecord record = records[static_cast<std::size_t>(limit)];
    double high = record.HighLimit(), low = record.LowLimit();
    // The dialog reopens with the user's last values until they pass CheckLimits or the user
    // cancels.
    for (;;) {
        if (!input.EditWeightLimits(names, selected, high, low)) return false;
        const std::string refusal = CheckLimits(high, low);
        if (refusal.empty()) break;
        ui.Show(refusal, platform::MsgIcon::Error);
    }
    record.SetHighLimit(static_cast<float>(high));
    record.SetLowLimit(static_cast<float>(low));
    int r;
    {
        BusyScope busy(input);
        // Only the limit variable's record is written, by its index.
        r = u.WriteVariable(limit, record);
    }
    if (r != 0) {
        ui.Show(
            "An error occurred while saving limit values to Stravik. Error Details: " + u.GetError().message,
            platform::MsgIcon::Error);
        return false;
    }
    ui.Show("Limits have been successfully set", platform::MsgIcon::Information);
    return true;
}

}  // namespace utility

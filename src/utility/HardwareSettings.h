#pragma once
// The logger's two hardware settings reached from the main form's button: the shutdown pressure
// (carried by the relay variable, set-up slot 10) and, on a coiled-tubing job, the weight limits
// (the first variable of type "N- Limit Range"). Both talk to the configuration service on the
// caller's thread, ask their values through an IHardwareSettingsInput (the dialogs) and tell the
// user through the IUiHost.
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "utility/UtilityProtocol.h"

namespace utility {

class IHardwareSettingsInput {
public:
    virtual ~IHardwareSettingsInput() = default;
    // The shutdown-pressure dialog, opened with value; false when cancelled.
    virtual bool EditShutdownPressure(double& value) = 0;
    // The weight-limit dialog: the variables "%d - %s" with the limit variable selected; false when
    // cancelled. Called again (with the user's values) after a refusal.
    virtual bool EditWeightLimits(const std::vector<std::string>& variables, int selected, double& high,
                                  double& low) = 0;
    // "Shutdown Pressure set to ..." as a comment of the current job.
    virtual void AddJobComment(const std::string& text) = 0;
    // The wait cursor while the new value is written.
    virtual void SetBusy(bool busy) = 0;
};

struct HardwareEndpoint {
    std::string host;  // the configured logger address; "" means the default 192.168.0.5
    int port = kUtilityPort;
    int timeoutSeconds = 5;
};

inline constexpr double kMaxShutdownPressure = 105000.0;

// The address a procedure connects to.
std::string HardwareHost(const HardwareEndpoint& at);
// Runs the shutdown-pressure procedure; true when the new value was written.
bool SetShutdownPressure(const HardwareEndpoint& at, platform::IUiHost& ui, IHardwareSettingsInput& input);
// Runs the weight-limit procedure; true when the limits were written.
bool SetWeightLimits(const HardwareEndpoint& at, platform::IUiHost& ui, IHardwareSettingsInput& input);
// "Higher limit cannot be < Lower Limit" when low is above high, else "".
std::string CheckLimits(double high, double low);

}  // namespace utility

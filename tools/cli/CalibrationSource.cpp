// calibration: sources: a lab sensor calibration or a pressure-switch calibration against bench
// meters on serial ports and, optionally, a logger. The options follow a '?' as KEY=VALUE pairs
// joined by '&':
//   calibration:sensor?pressure=PATH&pres-output=PATH&temp-output=PATH&temp=PATH
//                      [&modbus=PATH][&logger=HOST[:PORT]][&deadweight=PSI]
//   calibration:switch?logger=HOST[:PORT][&pressure=PATH]
// The logger's port is 5000 unless given; there is no default logger address. modbus=PATH reads
// the enabled inputs of the configuration's Modbus settings (HELMSCOPE_HOME, set by --home).
#include "CalibrationSource.h"

#include <map>

#include "app/AppCore.h"
#include "calibration/CalibrationSettings.h"
#include "calibration/SensorCalibration.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUiHost.h"

namespace {

// The text returned for a missing or unknown mode, a malformed pair or a repeated key. It is also
// appended to the unknown-option and missing-value messages.
constexpr const char* kForms =
    "a calibration source is calibration:sensor?pressure=PATH&pres-output=PATH&temp-output=PATH&temp=PATH"
    "[&modbus=PATH][&logger=HOST[:PORT]][&deadweight=PSI] or "
    "calibration:switch?logger=HOST[:PORT][&pressure=PATH]";

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    host = text;
    port = calibration::kLoggerPort;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') == colon) {  // an IPv6 address keeps its colons
        std::size_t used = 0;
        const std::string digits = text.substr(colon + 1);
        const int p = platform::LeadingInt(digits, &used);
        if (used == 0 || used != digits.size() || p <= 0 || p > 65535) return false;
        port = p;
        host = text.substr(0, colon);
    }
    return !host.empty();
}

}  // namespace

bool MakeCalibrationSource(const std::string& text, std::unique_ptr<CDevice>& out, std::string& error) {
    const std::size_t q = text.find('?');
    // Without a '?', substr takes the whole text, so a plain "sensor" passes here with no options.
    const std::string mode = text.substr(0, q);
    if (mode != "sensor" && mode != "switch") {
        error = kForms;
        return false;
    }
    std::map<std::string, std::string> values;
    if (q != std::string::npos) {
        std::string rest = text.substr(q + 1);
        // Pairs are split at each '&' and then at the first '=', so a value may itself contain
        // '='. An empty pair, as in "a=1&&b=2", has no '=' and is refused. A trailing '&' leaves
        // nothing more to read and is accepted.
        while (!rest.empty()) {
            const std::size_t amp = rest.find('&');
            const std::string pair = rest.substr(0, amp);
            rest = amp == std::string::npos ? std::string() : rest.substr(amp + 1);
            const std::size_t eq = pair.find('=');
            // A key may appear only once; a second pressure= is refused rather than replacing the
            // first.
            if (eq == std::string::npos || eq == 0 || values.count(pair.substr(0, eq))) {
                error = kForms;
                return false;
            }
            values[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
    }
    const bool sensor = mode == "sensor";
    for (const auto& [key, value] : values) {
        // The switch mode takes only pressure and logger. The other five keys are known to the
        // sensor mode alone, so switch with temp= counts as an unknown option.
        const bool known = key == "pressure" || key == "logger" ||
                           (sensor && (key == "pres-output" || key == "temp-output" || key == "temp" ||
                                       key == "modbus" || key == "deadweight"));
        // "temp=" with nothing after it gives "no value for temp".
        if (!known || value.empty()) {
            error = (known ? "no value for " : "unknown option ") + key + " (" + kForms + ")";
            return false;
        }
    }
    calibration::SensorCalibOptions o;
    o.pressureSwitchMode = !sensor;
    // operator[] inserts an empty string for an absent key, so options that were not given read as
    // "" from here on.
    o.pressurePort = values["pressure"];
    o.pressureOutputPort = values["pres-output"];
    o.temperatureOutputPort = values["temp-output"];
    o.temperaturePort = values["temp"];
    o.modbusPort = values["modbus"];
    if (!values["logger"].empty()) {
        if (!SplitHostPort(values["logger"], o.loggerAddress, o.loggerPort)) {
            error = "the logger is HOST[:PORT] (" + values["logger"] + ")";
            return false;
        }
        o.connectToLogger = true;
    } else if (!sensor) {
        error = "a pressure-switch calibration reads its switches from a logger: logger=HOST[:PORT]";
        return false;
    }
    // A switch calibration without pressure=PATH takes its pressure from the logger.
    o.useLoggerPressure = !sensor && o.pressurePort.empty();
    if (!values["deadweight"].empty()) {
        std::size_t used = 0;
        const double psi = platform::LeadingDouble(values["deadweight"], &used);
        // The used count must cover the whole text, so "12psi" is refused. psi != psi is true only
        // for NaN.
        if (used != values["deadweight"].size() || psi != psi) {
            error = "deadweight takes a pressure in psi";
            return false;
        }
        o.deadWeight = psi;
    }
    // Every port path is passed, whether given or empty, and any returned message becomes the
    // error.
    if (const auto clash =
            calibration::DuplicatePortMessage({o.pressurePort, o.pressureOutputPort, o.temperatureOutputPort,
                                               o.temperaturePort, o.modbusPort})) {
        error = *clash;
        return false;
    }
    // The UI answers Ok and is given stderr.
    platform::ScriptedUiHost ui(platform::MsgAnswer::Ok, stderr);
    AppCore app(ui);
    app.Start();
    if (!o.modbusPort.empty()) {
        o.useModbus = true;
        o.modbus = modbus::ReadModbusSettings(app.Configuration());
        // The Modbus settings come from the configuration, but the port is always the path given
        // in the source text.
        o.modbus.comport = o.modbusPort;
    }
    o.logFolder = app.Folders().base;
    // Without a value given, the dead-weight pressure the desktop program last stored.
    if (!o.deadWeight) o.deadWeight = calibration::ReadDeadWeightPressure(app.Profile());
    // The device is built from the options and handed out unopened. Every failure above returns
    // before this line, leaving out untouched.
    out = calibration::MakeCalibrationDevice(o, nullptr);
    return true;
}

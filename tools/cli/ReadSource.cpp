#include "ReadSource.h"

#include <charconv>
#include <optional>

#include "CalibrationSource.h"
#include "ModbusSource.h"
#include "link/FileDevice.h"
#include "link/SerialDevice.h"
#include "link/TcpDevice.h"
#include "network/MqttDevice.h"

namespace {

bool ToInt(std::string_view text, int& out) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

bool EndsWithCsv(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".csv";
}

}  // namespace

bool MakeReadSource(const std::string& text, bool relay, const std::string& relayBox,
                    const std::string& relayPassword, ReadSource& out, std::string& error,
                    const std::string& user) {
    if (text.rfind("mqtt://", 0) == 0 || text.rfind("mqtts://", 0) == 0) {
        std::optional<network::MqttSource> source = network::ParseMqttSource(text, &error);
        if (!source) return false;
        network::MqttOptions o(*source);
        o.user = user;
        o.password = relayPassword;
        out.device = std::make_unique<network::MqttDevice>(o);
        out.viewer = true;
        return true;
    }
    if (text.rfind("tcp://", 0) == 0) {
        const std::string rest = text.substr(6);
        const std::size_t colon = rest.rfind(':');
        int port = 0;
        if (colon == std::string::npos || colon == 0 ||
            !ToInt(std::string_view(rest).substr(colon + 1), port) || port < 0 || port > 65535) {
            error = "a TCP source is tcp://HOST:PORT";
            return false;
        }
        TcpOptions o(rest.substr(0, colon), port);
        if (relay) {
            o.relay = true;
            o.password = relayPassword;
            const std::size_t slash = relayBox.find('/');
            if (slash == std::string::npos ||
                !ToInt(std::string_view(relayBox).substr(0, slash), o.companyId)) {
                error = "--relay-box takes COMPANY_ID/BOX_NAME";
                return false;
            }
            o.boxName = relayBox.substr(slash + 1);
        } else {
            o.password = relayPassword;  // a remote viewer's login to a data server with a password
        }
        auto device = std::make_unique<CTcpDevice>(o);
        // A logger that stays silent this long counts as lost; a viewer may idle.
        device->SetReceiveTimeout(10000);
        out.device = std::move(device);
        return true;
    }
    if (text.rfind("serial:", 0) == 0) {
        std::string path = text.substr(7);
        int baud = 19200;
        const std::size_t at = path.rfind('@');
        if (at != std::string::npos) {
            if (!ToInt(std::string_view(path).substr(at + 1), baud) || baud <= 0) {
                error = "a serial source is serial:PATH[@BAUD]";
                return false;
            }
            path.resize(at);
        }
        if (path.empty()) {
            error = "a serial source is serial:PATH[@BAUD]";
            return false;
        }
        out.device = std::make_unique<CSerialDevice>(SerialOptions(path, baud));
        return true;
    }
    if (text.rfind("file:", 0) == 0) {
        std::string path = text.substr(5);
        int rate = 1000000;  // no pacing
        const std::size_t q = path.rfind("?rate=");
        if (q != std::string::npos) {
            if (!ToInt(std::string_view(path).substr(q + 6), rate) || rate <= 0) {
                error = "a file source is file:PATH[?rate=RECORDS_PER_MINUTE]";
                return false;
            }
            path.resize(q);
        }
        if (path.empty()) {
            error = "a file source is file:PATH[?rate=RECORDS_PER_MINUTE]";
            return false;
        }
        out.csv = EndsWithCsv(path);
        out.device = std::make_unique<CFileDevice>(FileOptions(path, rate));
        return true;
    }
    if (text.rfind("modbus:", 0) == 0) return MakeModbusSource(text.substr(7), out.device, error);
    if (text.rfind("calibration:", 0) == 0) return MakeCalibrationSource(text.substr(12), out.device, error);
    error = "unknown source " + text +
            " (tcp://HOST:PORT, serial:PATH[@BAUD], file:PATH[?rate=N], modbus:DEVICE or"
            " mqtt://HOST:PORT/PREFIX/SERIAL, or calibration:sensor?... / calibration:switch?...)";
    return false;
}

/*
 * Turns a SOURCE argument into a device that is not yet opened, chosen by the first scheme prefix
 * that matches in a fixed order. The ReadSource flags tell the caller how to drive the device:
 * viewer for MQTT, relay for cloud, csv for data files. Cloud sources are parsed from a URL-like
 * query with percent-decoding. SourceForDisplay masks their passwords wherever the source text is
 * shown. Unknown prefixes fail with a message that lists every form.
 */
#include "ReadSource.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "CalibrationSource.h"
#include "HistorianReadSource.h"
#include "ModbusSource.h"
#include "link/FileDevice.h"
#include "link/SerialDevice.h"
#include "link/TcpDevice.h"
#include "network/MqttDevice.h"

namespace {

bool ToInt(std::string_view text, int& out) {
    // Empty text fails, because from_chars finds no digits. A sign of '+' or surrounding spaces
    // fail, because the whole text must be consumed.
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

bool EndsWithCsv(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // ".CSV" and ".Csv" count too.
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".csv";
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool PercentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            // '+' decodes to a space, as in form encoding.
            out.push_back(text[i] == '+' ? ' ' : text[i]);
            continue;
        }
        // A '%' needs two more characters. "a%4" fails because i+2 reaches the size.
        if (i + 2 >= text.size()) return false;
        const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        // "%20", for example, gives 2*16+0, which is a space.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

constexpr const char* kCloudForm = "a cloud source is cloud://HOST[:PORT]?company=ID&box=SERIAL[&password=P]";

bool CloudError(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// cloud://HOST[:PORT]?company=ID&box=SERIAL[&password=P]
bool ParseCloudSource(const std::string& text, TcpOptions& o, std::string& error) {
    const std::string rest = text.substr(8);
    const std::size_t q = rest.find('?');
    std::string address = rest.substr(0, q);
    if (!address.empty() && address.back() == '/') address.pop_back();
    // The port is 5002 unless the address names one.
    int port = 5002;
    std::string host = address;
    // Bracketed hosts such as "[::1]:5003" may contain colons. Only ":PORT" may follow the
    // bracket.
    if (!address.empty() && address.front() == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string::npos) return CloudError(error, kCloudForm);
        host = address.substr(1, close - 1);
        const std::string tail = address.substr(close + 1);
        if (!tail.empty() && (tail[0] != ':' || !ToInt(std::string_view(tail).substr(1), port)))
            return CloudError(error, kCloudForm);
    } else if (const std::size_t colon = address.rfind(':'); colon != std::string::npos) {
        host = address.substr(0, colon);
        if (!ToInt(std::string_view(address).substr(colon + 1), port)) return CloudError(error, kCloudForm);
    }
    // The query is required, because company and box are.
    if (host.empty() || port <= 0 || port > 65535 || q == std::string::npos)
        return CloudError(error, kCloudForm);
    bool haveCompany = false, haveBox = false, havePassword = false;
    std::string_view query = std::string_view(rest).substr(q + 1);
    // Each '&'-separated pair needs '='. An empty pair, as in "&&", fails. A repeated key takes
    // its last value.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        std::string value;
        if (eq == std::string_view::npos || !PercentDecode(pair.substr(eq + 1), value))
            return CloudError(error, kCloudForm);
        const std::string_view key = pair.substr(0, eq);
        if (key == "company") {
            if (!ToInt(value, o.companyId) || o.companyId < 0)
                return CloudError(error, "company= takes a company id");
            haveCompany = true;
        } else if (key == "box") {
            o.boxName = value;
            // An empty box= counts as missing.
            haveBox = !value.empty();
        } else if (key == "password") {
            o.password = value;
            // An empty password= also counts as given, so the environment password is not used
            // then.
            havePassword = true;
        } else {
            return CloudError(error, "unknown parameter " + std::string(key) + " (" + kCloudForm + ")");
        }
    }
    if (!haveCompany || !haveBox) return CloudError(error, kCloudForm);
    // A password on a command line can be read by every local user; the environment cannot.
    if (!havePassword)
        if (const char* p = std::getenv("HELMSCOPE_CLOUD_PASSWORD")) o.password = p;
    o.host = host;
    o.port = port;
    o.relay = true;
    return true;
}

}  // namespace

std::string SourceForDisplay(const std::string& text) {
    if (text.rfind("cloud://", 0) != 0) return text;
    std::string shown = text;
    for (std::size_t at = shown.find("password="); at != std::string::npos;
         at = shown.find("password=", at + 1)) {
        if (at == 0 || (shown[at - 1] != '?' && shown[at - 1] != '&')) continue;
        const std::size_t start = at + 9, end = shown.find('&', start);
        shown.replace(start, (end == std::string::npos ? shown.size() : end) - start, "********");
    }
    return shown;
}

bool MakeReadSource(const std::string& text, bool relay, const std::string& relayBox,
                    const std::string& relayPassword, ReadSource& out, std::string& error,
                    const std::string& user) {
    // MQTT sources are read as a viewer, and relayPassword here is the broker password the caller
    // chose.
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
    if (text.rfind("cloud://", 0) == 0) {
        TcpOptions o;
        if (!ParseCloudSource(text, o, error)) return false;
        auto device = std::make_unique<CTcpDevice>(o);
        device->SetConnectTimeout(10000);
        device->SetReceiveTimeout(10000);
        out.device = std::move(device);
        out.relay = true;
        return true;
    }
    if (text.rfind("tcp://", 0) == 0) {
        const std::string rest = text.substr(6);
        // The last colon is taken, so the host part may itself contain colons. An empty host or a
        // port outside 0 to 65535 is refused.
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
            // --relay-box is split at its first '/'. The company id before it must be a whole
            // integer, and the rest becomes the box name.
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
        // The last '@' separates the baud, which defaults to 19200. "serial:@9600" leaves an empty
        // path, which is refused.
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
        // The last "?rate=" separates the rate. It must be a positive whole number.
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
        // The caller's CSV mode is only a default here: Read also turns it on with --csv.
        out.csv = EndsWithCsv(path);
        out.device = std::make_unique<CFileDevice>(FileOptions(path, rate));
        return true;
    }
    if (text.rfind("historian:", 0) == 0) {
        out.csv = true;  // a stored job reads as its data file
        return MakeHistorianSource(text.substr(10), out.device, error);
    }
    // The text after "modbus:" may be empty. The configured port is then used.
    if (text.rfind("modbus:", 0) == 0) return MakeModbusSource(text.substr(7), out.device, error);
    if (text.rfind("calibration:", 0) == 0) return MakeCalibrationSource(text.substr(12), out.device, error);
    // The source is shown through SourceForDisplay, so a cloud password never reaches the message.
    error = "unknown source " + SourceForDisplay(text) +
            " (tcp://HOST:PORT, serial:PATH[@BAUD], file:PATH[?rate=N], modbus:DEVICE,"
            " mqtt://HOST:PORT/PREFIX/SERIAL, cloud://HOST[:PORT]?company=ID&box=SERIAL[&password=P],"
            " historian:CONNINFO?job=ID,"
            " or calibration:sensor?... / calibration:switch?...)";
    return false;
}

/*
 * Computes the simulated cloud's answers from fixed tables of companies and boxes: the directory's
 * JSON lists, a lookup page, login checks and loopback endpoint parsing. Each function depends
 * only on its arguments and the two tables, so the network code in main.cpp only carries bytes.
 * MakeAnswer applies the test options (status, content type, object bodies, truncated JSON) only
 * to the companies and boxes answers; error answers and the lookup page ignore them. ParseId is
 * the digit parser shared by paths, login lines and ports.
 */
#include "CloudModel.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

namespace cloudsim {

namespace {

// A box belongs to the company with the same id; sample boxes log in with any password (see
// CheckLogin).
struct Box {
    int companyId;
    const char* nickname;
    const char* serial;
    bool sample;
};

struct Company {
    int id;
    const char* name;
};

// Any company id not in this table gets a 404 answer from the boxes path and err404 from
// CheckLogin.
const std::vector<Company> kCompanies = {{7, "Northgate Well Services"}, {12, "Basin Pumping"}};
const std::vector<Box> kBoxes = {{7, "Unit 12", "TS1001", false},
                                 {7, "TS1002", "TS1002", false},
                                 {7, "Demo job", "SAMPLE1", true},
                                 {12, "Frac 3", "TS3003", false}};

bool KnownCompany(int id) {
    for (const Company& c : kCompanies)
        if (c.id == id) return true;
    return false;
}

// With asObject, each entry is keyed by its id as text, as in {"7":{...},"12":{...}}; otherwise
// the result is an array in table order, and ordered_json keeps that order when dumped.
nlohmann::ordered_json Companies(bool asObject) {
    nlohmann::ordered_json list =
        asObject ? nlohmann::ordered_json::object() : nlohmann::ordered_json::array();
    for (const Company& c : kCompanies) {
        nlohmann::ordered_json e = {{"id", c.id}, {"name", c.name}};
        if (asObject)
            list[std::to_string(c.id)] = e;
        else
            list.push_back(e);
    }
    return list;
}

// Only boxes of companyId are listed, keyed by serial number when asObject; a known company with
// no boxes yields an empty array or object. isSample is sent as 0 or 1, and dataPort is always
// 5000.
nlohmann::ordered_json Boxes(int companyId, bool asObject) {
    nlohmann::ordered_json list =
        asObject ? nlohmann::ordered_json::object() : nlohmann::ordered_json::array();
    for (const Box& b : kBoxes) {
        if (b.companyId != companyId) continue;
        nlohmann::ordered_json e = {{"nickname", b.nickname},
                                    {"serialNumber", b.serial},
                                    {"isSample", b.sample ? 1 : 0},
                                    {"dataPort", 5000}};
        if (asObject)
            list[b.serial] = e;
        else
            list.push_back(e);
    }
    return list;
}

// Digits only and at most nine of them, so atoi stays within int (999999999 fits); signs, spaces
// and empty text fail, while "007" passes as 7.
bool ParseId(const std::string& text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::atoi(text.c_str());
    return true;
}

}  // namespace

// Gives the reason phrase for the status line; a status not listed, such as a --status of 302,
// gets "Status".
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

Answer MakeAnswer(const Options& options, const std::string& method, const std::string& path,
                  int directoryPort) {
    Answer a;
    // The method is checked before the path, so a POST to an unknown path gets 405, not 404.
    if (method != "GET") return {405, "application/json", R"({"error":"only GET"})"};
    if (path == "/pages/Cirrane.html") {
        a.contentType = "text/html";
        a.body = "<html><head>\r\n<meta http-equiv=\"refresh\" content=\"0; URL=http://127.0.0.1:" +
                 std::to_string(directoryPort) + "/\">\r\n</head><body>Cirrane</body></html>\r\n";
        return a;
    }
    nlohmann::ordered_json body;
    const std::string boxesPrefix = "/helmscope/getBoxes/";
    int id = 0;
    if (path == "/getCompanies") {
        body = Companies(options.objectBodies);
    } else if (path.rfind(boxesPrefix, 0) == 0 && ParseId(path.substr(boxesPrefix.size()), id)) {
        if (!KnownCompany(id)) return {404, "application/json", R"({"error":"unknown company"})"};
        body = Boxes(id, options.objectBodies);
    } else {
        return {404, "application/json", R"({"error":"not found"})"};
    }
    a.status = options.status;
    a.contentType = options.contentType;
    a.body = body.dump();
    // Halving the dumped text cuts it mid-token, so a 40-byte body becomes its first 20 bytes and
    // no longer parses as JSON.
    if (options.brokenJson) a.body.resize(a.body.size() / 2);
    return a;
}

Login CheckLogin(const Options& options, const std::string& line) {
    Login l;
    const std::string prefix = "box:", passwordKey = ",password:";
    const std::size_t slash = line.find('/'), key = line.find(passwordKey);
    // The text must start with "box:", the password key must follow the slash, and the company
    // part must be all digits; anything else gives err400.
    if (line.rfind(prefix, 0) != 0 || slash == std::string::npos || key == std::string::npos || key < slash ||
        !ParseId(line.substr(prefix.size(), slash - prefix.size()), l.companyId)) {
        l.answer = "err400 Malformed login line";
        return l;
    }
    // For "box:7/TS1001,password:pw" the serial is "TS1001" and the password "pw"; an empty serial
    // ("box:7/,password:x") matches no box and gives err404.
    l.serial = line.substr(slash + 1, key - slash - 1);
    const std::string password = line.substr(key + passwordKey.size());
    for (const Box& b : kBoxes) {
        if (b.companyId != l.companyId || l.serial != b.serial) continue;
        // Sample boxes accept any password; other boxes must match options.password exactly,
        // otherwise err401.
        l.answer = b.sample || password == options.password ? "ok" : "err401";
        return l;
    }
    l.answer = "err404";
    return l;
}

bool ParseLoopbackEndpoint(const std::string& text, std::string& host, int& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string h = text.substr(0, colon);
    if (h == "[::1]") h = "::1";
    if (h == "localhost") h = "127.0.0.1";
    if (h != "127.0.0.1" && h != "::1") return false;
    int p = 0;
    // The port must be 1 to 65535, so 0, which Options reads as "no logger", is refused here.
    if (!ParseId(text.substr(colon + 1), p) || p <= 0 || p > 65535) return false;
    host = h;
    port = p;
    return true;
}

}  // namespace cloudsim

/*
 * Converts the Modbus settings between their in-memory form and the configuration's modbus/serial
 * element, and derives from them what the poller and the dialog need. ReadModbusSettings starts
 * from the defaults and replaces only the attributes that are present. WriteModbusSettings
 * rewrites the element with all fields. DuplicateRegisterMessage checks the rows before they are
 * kept, and PollFields turns the acquired rows into entries for BuildRequests.
 */
#include "modbus/ModbusSettings.h"

#include <algorithm>
#include <cstdio>

#include "app/Config.h"
#include "platform/Numbers.h"

namespace modbus {

// A default-constructed object already has the sixteen default rows, which the reader keeps when
// the file lists no fields.
ModbusSettings::ModbusSettings() : fields(DefaultFields()) {}

std::vector<ModbusField> ModbusSettings::Acquired() const {
    std::vector<ModbusField> out;
    for (const ModbusField& f : fields)
        if (f.acquire) out.push_back(f);
    return out;
}

std::vector<ModbusField> DefaultFields() {
    std::vector<ModbusField> out;
    for (int i = 0; i < kDefaultFieldCount; ++i)
        out.push_back({"Var" + std::to_string(i), "n/a", kHoldingBase + 2 * i, 0, false});
    return out;
}

ModbusSettings ReadModbusSettings(const Config& config) {
    ModbusSettings s;
    const pugi::xml_node n = config.Find("modbus").child("serial");
    // Without modbus/serial every setting, slave ID included, keeps its default.
    if (!n) return s;
    s.comport = n.attribute("comport").value();
    // An empty or missing baud rate keeps the default; otherwise the leading integer of the text
    // is used without a range check.
    if (const auto a = n.attribute("baudRate"); a && *a.value()) s.baudRate = platform::LeadingInt(a.value());
    s.stravik = platform::LeadingInt(n.attribute("stravik").value()) == 1;
    s.ip = n.attribute("ip").value();
    if (const auto a = n.attribute("port"); a && *a.value()) {
        const int port = platform::LeadingInt(a.value());
        // Only ports 1..65535 are taken; 0 or 70000 leave the default port.
        if (port > 0 && port <= 65535) s.port = port;
    }
    // An element without fields (written by hand, or by a tool that knows only the port) keeps
    // the default list, so the grid is never empty.
    if (n.child("field")) s.fields.clear();
    for (pugi::xml_node f = n.child("field"); f; f = f.next_sibling("field")) {
        ModbusField field;
        field.name = f.attribute("name").value();
        field.unit = f.attribute("unit").value();
        // A field without regNo keeps ModbusField's default of 40001.
        if (const auto a = f.attribute("regNo"); a && *a.value())
            field.regNo = platform::LeadingInt(a.value());
        field.type = platform::LeadingInt(f.attribute("type").value());
        // Any type other than 0 or 1, negative included, reads as 0, the float type.
        if (field.type > 1 || field.type < 0) field.type = 0;
        field.acquire = platform::LeadingInt(f.attribute("acquire").value()) == 1;
        s.fields.push_back(std::move(field));
    }
    return s;
}

void WriteModbusSettings(Config& config, const ModbusSettings& s) {
    pugi::xml_node modbusNode = config.FindOrCreate("modbus");
    // When the modbus element can be neither found nor created, nothing is written.
    if (!modbusNode) return;
    pugi::xml_node n = modbusNode.child("serial");
    if (!n) n = modbusNode.append_child("serial");
    SetAttribute(n, "comport", s.comport);
    SetAttribute(n, "baudRate", std::to_string(s.baudRate));
    SetAttribute(n, "stravik", s.stravik ? "1" : "0");
    SetAttribute(n, "ip", s.ip);
    // Written only when it differs from the logger's usual port, so a file read by an older
    // program stays as it knew it.
    if (s.port != kDefaultLoggerPort)
        SetAttribute(n, "port", std::to_string(s.port));
    else
        n.remove_attribute("port");
    while (pugi::xml_node f = n.child("field")) n.remove_child(f);
    // All old field children were removed first, so the element lists exactly the current rows in
    // their order.
    for (const ModbusField& field : s.fields) {
        pugi::xml_node f = n.append_child("field");
        SetAttribute(f, "name", field.name);
        SetAttribute(f, "unit", field.unit);
        SetAttribute(f, "regNo", std::to_string(field.regNo));
        SetAttribute(f, "type", std::to_string(field.type));
        SetAttribute(f, "acquire", field.acquire ? "1" : "0");
    }
}

std::optional<std::string> DuplicateRegisterMessage(const std::vector<ModbusField>& fields) {
    std::vector<const ModbusField*> sorted;
    for (const ModbusField& f : fields) sorted.push_back(&f);
    // The stable sort places equal register numbers next to each other in row order, so the
    // earlier row is named first. Only the first duplicate by register number is reported: for
    // rows A 40001, B 40003 and C 40001 the order is A, C, B and the message names A and C.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ModbusField* a, const ModbusField* b) { return a->regNo < b->regNo; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i]->regNo != sorted[i - 1]->regNo) continue;
        return "Modbus register numbers cannot be acquired more than once.\r\n\r\nRegister #:" +
               std::to_string(sorted[i]->regNo) + " has been mentioned twice, once against '" +
               sorted[i - 1]->name + "' and other against '" + sorted[i]->name + "'.";
    }
    return std::nullopt;
}

std::vector<PollField> PollFields(const std::vector<ModbusField>& acquired) {
    std::vector<PollField> out;
    for (std::size_t i = 0; i < acquired.size(); ++i)
        out.push_back({RegisterAddress(acquired[i].regNo), acquired[i].Type(), static_cast<int>(i)});
    return out;
}

}  // namespace modbus

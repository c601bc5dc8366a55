/*
 * Turns the text after "historian:" into a device that reads one stored job. It parses the text,
 * fills an empty connection string from the configuration by starting an AppCore, rejects a string
 * that CheckConnInfo refuses, and builds a HistorianDevice from the connection string, job and
 * rate.
 */
#include "HistorianReadSource.h"

#include <cstdio>

#include "app/AppCore.h"
#include "historian/HistorianDevice.h"
#include "historian/HistorianSource.h"
#include "platform/ScriptedUiHost.h"

bool MakeHistorianSource(const std::string& text, std::unique_ptr<CDevice>& device, std::string& error) {
    std::optional<historian::HistorianSourceText> h = historian::ParseHistorianSource(text, &error);
    if (!h) return false;
    if (h->conninfo.empty()) {
        platform::ScriptedUiHost ui(platform::MsgAnswer::Ok, stderr);
        AppCore app(ui);
        app.Start();
        h->conninfo = historian::ReadHistorianDb(app.Configuration());
    }
    // error is reassigned here, so on success it is left empty.
    if (error = historian::CheckConnInfo(h->conninfo); !error.empty()) return false;
    device = std::make_unique<historian::HistorianDevice>(
        historian::HistorianJobOptions(h->conninfo, h->job, h->rate));
    return true;
}

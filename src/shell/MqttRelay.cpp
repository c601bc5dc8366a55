/*
 * Ties the MQTT publisher to the document and the configuration. The publisher is registered in
 * the document's MQTT slot for the relay's whole life, and Apply starts or stops it to match the
 * configuration's settings.
 */
#include "shell/MqttRelay.h"

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"

CMqttRelay::CMqttRelay(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui)
    : app_(app), doc_(doc), ui_(ui), publisher_(GetVersionText()) {
    // The publisher queues only while it runs, so it can be the document's relay from the start.
    doc_.SetDataServer(CTidemarkDoc::kMqttRelaySlot, &publisher_);
}

CMqttRelay::~CMqttRelay() {
    // The slot is cleared before the publisher stops, so the document holds no pointer to it once
    // the relay is destroyed.
    doc_.SetDataServer(CTidemarkDoc::kMqttRelaySlot, nullptr);
    publisher_.Stop();
}

void CMqttRelay::Apply() {
    const MqttSettings s = ReadMqttSettings(app_.Configuration());
    // The first call always acts, because applied_ starts false.
    if (applied_ && s == current_) return;
    applied_ = true;
    current_ = s;
    if (!s.enabled) {
        publisher_.Stop();
        ui_.SetStatusText("MQTT relay off");
        return;
    }
    platform::IUiHost& ui = ui_;
    // The callback captures only the UI host, not the relay, and sends refused logins to a message
    // box and every other event to the status bar.
    const platform::ErrorRecord e =
        publisher_.Start(s, [&ui](network::MqttPublisher::Event event, const std::string& text) {
            using E = network::MqttPublisher::Event;
            if (event == E::kRefused)
                ui.Show(text, platform::MsgIcon::Warning, "MQTT Relay");
            else
                ui.SetStatusText(text);
        });
    if (e.failed)
        ui_.Show("The MQTT relay was not started. " + e.message, platform::MsgIcon::Warning, "MQTT Relay");
}

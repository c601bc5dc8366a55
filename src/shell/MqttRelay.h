#pragma once
// The MQTT relay of the desktop program: the publisher made at start-up as the document's third
// relay, started when the configuration's mqtt element is enabled and restarted when Data Options
// changed its settings. Its notices go to the status bar; a refused login is shown once in a
// message box (it needs the user; an outage repairs itself).
#include <memory>

#include "document/MqttSettings.h"
#include "network/MqttPublisher.h"
#include "platform/UiHost.h"

class AppCore;
class CTidemarkDoc;

class CMqttRelay {
public:
    CMqttRelay(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui);
    ~CMqttRelay();
    CMqttRelay(const CMqttRelay&) = delete;
    CMqttRelay& operator=(const CMqttRelay&) = delete;

    // Reads the settings and starts or stops the publisher to match; nothing happens when they
    // did not change since the last call. GUI thread.
    void Apply();
    network::MqttPublisher& Publisher() { return publisher_; }

private:
    AppCore& app_;
    CTidemarkDoc& doc_;
    platform::IUiHost& ui_;
    network::MqttPublisher publisher_;
    bool applied_ = false;
    MqttSettings current_;
};

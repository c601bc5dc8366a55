/*
 * Merges the command-line MQTT options over the configuration's mqtt settings. When the result is
 * enabled, it starts a publisher and plugs it into the document's MQTT relay slot so recorded data
 * reaches the broker. Start comes before Finish. Finish returns at once when no publisher exists,
 * so it may follow a disabled or failed Start. Publisher notices and the closing counts all leave
 * through the caller's Print as JSON objects.
 */
#include "RecordMqtt.h"

#include "app/AppCore.h"

namespace {

// Gives the word printed under "event" for a publisher notice; a value outside the five listed
// falls through to an empty word.
const char* EventName(network::MqttPublisher::Event e) {
    switch (e) {
        case network::MqttPublisher::Event::kConnected:
            return "connected";
        case network::MqttPublisher::Event::kLost:
            return "lost";
        case network::MqttPublisher::Event::kFailed:
            return "failed";
        case network::MqttPublisher::Event::kRefused:
            return "refused";
        case network::MqttPublisher::Event::kDropped:
            return "dropped";
    }
    return "";
}

}  // namespace

bool RecordMqtt::Start(CTidemarkDoc& doc, const Config& config, const Print& print) {
    MqttSettings s = ReadMqttSettings(config);
    // A URL given on the command line turns publishing on even when the configuration leaves it
    // off, while prefix and queue only replace values and enable nothing.
    if (url_) {
        s.url = *url_;
        s.enabled = true;
    }
    if (prefix_) s.prefix = *prefix_;
    if (queue_) s.queueRecords = *queue_;
    // Disabled is not a failure: Start returns true with no publisher, and Finish then does
    // nothing.
    if (!s.enabled) return true;
    publisher_ = std::make_unique<network::MqttPublisher>(GetVersionText());
    const platform::ErrorRecord e =
        publisher_->Start(s, [print](network::MqttPublisher::Event event, const std::string& text) {
            print({{"kind", "mqtt"}, {"event", EventName(event)}, {"text", text}});
        });
    if (e.failed) {
        print({{"kind", "error"}, {"text", e.message}});
        // The publisher is dropped before returning false, so Finish will not flush or stop one
        // that never started.
        publisher_.reset();
        return false;
    }
    doc.SetDataServer(CTidemarkDoc::kMqttRelaySlot, publisher_.get());
    print({{"kind", "mqtt"},
           {"event", "started"},
           {"url", s.url},
           {"prefix", *NormalizeTopicPrefix(s.prefix)},
           {"queueRecords", s.queueRecords}});
    return true;
}

void RecordMqtt::Finish(int timeoutMs, const Print& print) {
    if (!publisher_) return;
    // Counts are read after the flush and before Stop, so "unsent" shows what was still queued
    // once the wait ended.
    const bool flushed = publisher_->Flush(timeoutMs);
    const network::MqttPublisher::Counts c = publisher_->GetCounts();
    publisher_->Stop();
    print({{"kind", "mqtt"},
           {"event", "summary"},
           {"published", c.publishedRecords},
           {"dropped", c.droppedRecords},
           {"droppedComments", c.droppedComments},
           {"unsent", c.queuedRecords},
           {"flushed", flushed}});
}

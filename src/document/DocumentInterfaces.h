#pragma once
// What the acquisition document talks to besides the driver: the logger's clock service, the view
// and the outward relays. Each is reached through an interface so that the document runs the same
// in the desktop program, the command line and the tests.
#include <cstddef>
#include <string>

#include "document/DocumentSettings.h"
#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"
#include "link/LoggerClock.h"

// The view of the document. OnHeader, OnNewRecord and OnComment run on the driver's dispatch thread.
class IDocumentView {
public:
    static constexpr int kDefaultCommentTrack = -1;
    static constexpr int kHintWellboreReloaded = 1;
    static constexpr int kHintServerSettings = 3;

    virtual ~IDocumentView() = default;
    virtual void OnHeader(const JobHeader& header) = 0;
    // One record to store and draw (filler records of a gap arrive here too).
    virtual void OnNewRecord(const Data& record) = 0;
    // Consecutive records, in order (a replay hands them over a run at a time); by default each
    // goes to OnNewRecord.
    virtual void OnNewRecords(const Data* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) OnNewRecord(records[i]);
    }
    virtual void OnComment(const std::string& text, int track) = 0;
    // An update hint (kHint...), on the user-interface thread.
    virtual void OnUpdate(int /*hint*/) {}
    // A new job-file pair was started (dispatch thread); either path may be "" when its file failed.
    virtual void OnJobFilesStarted(const std::string& /*jobFile*/, const std::string& /*dataFile*/) {}
};

// A data server that relays the stream to remote viewers.
class IDataServerRelay {
public:
    virtual ~IDataServerRelay() = default;
    virtual bool IsRunning() const = 0;
    virtual void RelayHeader(const JobHeader& header) = 0;
    virtual void RelayRecord(const Data& record) = 0;
    // Sent on as "##<text>" CR LF.
    virtual void RelayComment(const std::string& text) = 0;
    // A new job begins (a source opened afresh, not a reconnection): what follows belongs to it.
    virtual void RelayNewJob() {}
    // The Data Options dialog changed the server settings (already stored in the configuration).
    virtual void ApplySettings(const DataServerSettings& before, const DataServerSettings& now) = 0;
};

// A WITS0 output (serial driver or network output).
class IWitsOutputRelay {
public:
    virtual ~IWitsOutputRelay() = default;
    virtual bool IsRunning() const = 0;
    virtual void RelayHeader(const JobHeader& header) = 0;
    virtual void RelayRecord(const Data& record) = 0;
    virtual void Stop() = 0;
};

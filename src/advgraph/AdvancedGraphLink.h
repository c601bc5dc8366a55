#pragma once
// What the main view gives the Advanced Graph window: the header as the view applied it, every
// record it stored, every comment it showed, and a reset when a new source starts. The window
// lives in a module above the view; the view only knows this interface.
//
// Threads: called from the driver's dispatch thread (records, comments, headers) and the GUI
// thread; implementations keep their work short and never block.
#include "advgraph/AdvGraphSettings.h"
#include "chart/DataComment.h"
#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"

class IAdvancedGraphLink {
public:
    virtual ~IAdvancedGraphLink() = default;
    virtual void OnHeader(const JobHeader& header) = 0;
    virtual void OnRecord(const Data& record) = 0;
    virtual void OnComment(const DataComment& comment) = 0;
    virtual void Reset() = 0;
    // GUI thread: the settings as shown now (while following, the current range and its span as
    // the zoom), and new settings from the chart options.
    virtual advgraph::AdvGraphSettings CurrentSettings() const = 0;
    virtual void ApplySettings(const advgraph::AdvGraphSettings& settings) = 0;
};

#pragma once
// The chart pages of a recorded job for the commands that draw them (render, export-pdf, report):
// the desktop program's page chart, built from the configuration and the job on Qt's offscreen
// platform, so that a page here is the page the desktop program draws for the same job.
#include <QApplication>

#include <cstdint>
#include <memory>
#include <string>

#include "RecordedJob.h"
#include "reports/gui/PageChart.h"

class AppCore;

class JobPages {
public:
    // Starts Qt on the offscreen platform (never a display) when no application object exists.
    JobPages();
    ~JobPages();
    JobPages(const JobPages&) = delete;
    JobPages& operator=(const JobPages&) = delete;

    // Builds the page chart of the job with app's configuration. overlayFile: the overlay to draw
    // ("" takes the configured one when the configuration enables it; "-" none). Ctrl+C or
    // SIGTERM stops the overlay's reading. False with error text; problems met on the way (a
    // wellbore file, overlay lines) go to `problems`.
    bool Build(AppCore& app, const RecordedJob& job, const std::string& overlayFile, std::string& problems,
               std::string& error);

    // Draws the page from..to as a PNG picture.
    bool Render(std::int64_t from, std::int64_t to, std::string& png, std::string& error);
    // The seconds a page covers: the configured span of the vertical axis.
    double PageSpan() const { return reports::ConfiguredPageSpan(config_.yAxis); }
    std::uint64_t OverlayRecords() const { return overlayRecords_; }
    // What is added to an overlay record's time to place it (0 without an overlay).
    std::int64_t OverlayShift() const;
    // Whether Build failed because the overlay file could not be opened.
    bool OverlayUnreadable() const { return overlayUnreadable_; }

private:
    std::unique_ptr<QApplication> app_;
    reports::ChartConfiguration config_;
    std::unique_ptr<Graph::CGraph> chart_;
    std::uint64_t overlayRecords_ = 0;
    bool overlayUnreadable_ = false;
};

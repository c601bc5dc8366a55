// The "Overlay" dialog on the offscreen platform: a file read behind it into the chart, a file
// that cannot be opened, and a cancelled load.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>

#include "chart/gui/ChartFixture.h"
#include "link/LoggerProtocol.h"
#include "support/TempDir.h"
#include "view/gui/OverlayProcess.h"

namespace {

using namespace chart_test;

TEST(OverlayProcess, ReadsTheFileIntoTheChartAndEndsWithOk) {
    // The start time is checked below as a calendar time, so the time zone is pinned to UTC before
    // the chart exists.
    setenv("TZ", "UTC", 1);
    tzset();
    Chart c(2);
    TempDir dir;
    std::string bytes = "Time,V1 (psi),V0\n";
    // Five thousand data rows after the header: the time column counts up from 0, V1 cycles
    // through 0 to 49, and V0 stays at 3.
    for (int i = 0; i < 5000; ++i) bytes += std::to_string(i) + "," + std::to_string(i % 50) + ",3\n";
    WriteFileBytes(dir.File("o.csv"), bytes);
    COverlayProcess dlg(*c.graph, dir.File("o.csv"), OverlayFormat::Ascii(true), {});
    EXPECT_EQ(dlg.windowTitle(), "Overlay");
    EXPECT_EQ(dlg.StatusText()->text(), "Percent Complete");
    dlg.open();
    // The dialog accepts and hides itself once the whole file is read, so the test polls for both.
    ASSERT_TRUE(WaitFor([&] { return dlg.result() == QDialog::Accepted && !dlg.isVisible(); }));
    EXPECT_EQ(dlg.StatusText()->text(), "Percent complete: 100.0%");
    // Progress counts bytes read, so a finished load leaves the bar at the file's size in bytes.
    EXPECT_EQ(dlg.Progress()->value(), static_cast<int>(bytes.size()));
    EXPECT_EQ(c.graph->BunchB()->Count(), 5000u);
    // The chart already holds one overlay; the file adds a second, and it goes on track 0.
    ASSERT_EQ(c.graph->Overlays().size(), 2u);
    EXPECT_EQ(c.graph->Overlays()[1]->track, c.graph->Track(0));
    // The overlay starts at the middle of the shown range.
    BrokenDownTime start = c.graph->BunchB()->StartTime();
    EXPECT_EQ(LocalCalendarTime(start), kT0 + 300);
    EXPECT_EQ(dlg.CreatedDefaults().size(), 2u);
}

TEST(OverlayProcess, FileThatCannotBeOpenedWaitsForCancel) {
    Chart c(2);
    TempDir dir;
    COverlayProcess dlg(*c.graph, dir.File("absent.csv"), OverlayFormat::Native(), {});
    dlg.open();
    EXPECT_EQ(dlg.StatusText()->text(), "Overlay file has not been initialized");
    // With nothing to read, the bar is hidden and the dialog stays open; only Cancel closes it.
    EXPECT_TRUE(dlg.Progress()->isHidden());
    EXPECT_TRUE(dlg.isVisible());
    dlg.CancelButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(c.graph->BunchB()->Count(), 0u);
}

TEST(OverlayProcess, CancelEndsALongLoad) {
    Chart c(2);
    TempDir dir;
    std::string bytes = "0 1\n";
    // Each line is at most 12 bytes, so 2,000,000 lines fit in the reserved 30 MB without the
    // string reallocating.
    bytes.reserve(30'000'000);
    // Times wrap at 86400 so each stays within one day.
    for (int i = 0; i < 2'000'000; ++i) bytes += std::to_string(i % 86400) + " 1 2 3\n";
    WriteFileBytes(dir.File("big.txt"), bytes);
    COverlayProcess dlg(*c.graph, dir.File("big.txt"), OverlayFormat::Native(), {});
    dlg.open();
    // Cancel is clicked only after records start arriving, so it lands in the middle of the load.
    ASSERT_TRUE(WaitFor([&] { return c.graph->BunchB()->Count() > 0; }));
    dlg.CancelButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // If the load finishes before the click, every record is stored: the first line plus 2,000,000
    // others.
    EXPECT_TRUE(dlg.Result().cancelled || c.graph->BunchB()->Count() == 2'000'001u);
    const std::size_t after = c.graph->BunchB()->Count();
    // Pending events are run so that any records still queued from the worker would arrive now.
    QApplication::processEvents();
    EXPECT_EQ(c.graph->BunchB()->Count(), after);  // the worker has ended: nothing more arrives
}

}  // namespace

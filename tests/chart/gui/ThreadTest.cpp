// Records from a second thread while the GUI thread paints, and the demonstration of a live chart.
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "ChartFixture.h"
#include "support/TempDir.h"

using namespace chart_test;

namespace {

// A generated job: pressure ramps and pulses, rate steps, a slow volume.
Data Generated(int i) {
    const double pressure = 40 + 30 * std::sin(i * 0.02) + (i % 200 < 10 ? 20 : 0);
    const double rate = 20 + 10 * ((i / 150) % 3);
    const double volume = std::fmod(i * 0.05, 90.0);
    const double temperature = 60 + 5 * std::cos(i * 0.005);
    return Record(kT0 + i, {pressure, rate, volume, temperature});
}

TEST(ChartThreads, RecordsFromASecondThreadWhileTheGuiPaints) {
    Chart c(4, QSize(1000, 700), {{"V0", kRed}, {"V1", kBlue}, {"V2", Qt::darkGreen}, {"V3", Qt::magenta}});
    for (int i = 0; i < 4; ++i) c.Track(i).axis->autoRange = true;
    c.graph->repaint();
    const int n = 6000;
    std::atomic<bool> done{false};
    std::atomic<int> stored{0};
    std::thread writer([&] {
        for (int i = 0; i < n; ++i) {
            if (c.graph->AppendRecord(Generated(i)) >= 0) ++stored;
            c.graph->DrawNewRecords();
        }
        done = true;
    });
    // The GUI thread keeps painting, scrolling and zooming meanwhile.
    int rounds = 0;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (++rounds % 50 == 0) c.graph->repaint();
        if (rounds % 200 == 0) c.graph->Button(rounds % 400 == 0 ? 2 : 3)->click();
    }
    writer.join();
    EXPECT_EQ(stored.load(), n);
    EXPECT_EQ(c.graph->BunchA()->Count(), static_cast<std::size_t>(n));
    // Every record is there and in order.
    for (int i = 0; i < n; i += 97) {
        const auto r = c.graph->RecordAt(static_cast<std::size_t>(i));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->time, kT0 + i);
    }
    // Followed to the end, the last record drawn (records left by the writer while a paint waited
    // are drawn by the GUI thread after it).
    ASSERT_TRUE(WaitFor([&] {
        return c.graph->PendingRequest() == Graph::PaintRequest::Copy &&
               c.graph->PlotterA()->Next() == static_cast<std::size_t>(n);
    })) << "next "
        << c.graph->PlotterA()->Next() << " request " << static_cast<int>(c.graph->PendingRequest())
        << " state " << static_cast<int>(c.graph->CurrentPaintState()) << " reset "
        << c.graph->PlotterA()->ResetPending() << " range " << c.vertical->min - kT0 << ".."
        << c.vertical->max - kT0 << " visible " << c.graph->isVisible();
    c.graph->repaint();
    const double last = static_cast<double>(kT0 + n - 1);
    EXPECT_LE(c.vertical->min, last);
    EXPECT_GE(c.vertical->max, last);
    const QImage img = c.graph->CachedImage();
    EXPECT_TRUE(ColourNear(img, c.X(0, Generated(n - 1).values[0]), c.Y(last), kRed, 2));
}

TEST(ChartDemo, LiveChartScrollsZoomsShowsTheCursorAndSavesAPng) {
    Chart c(4, QSize(1100, 750), {{"V0", kRed}, {"V1", kBlue}, {"V2", Qt::darkGreen}, {"V3", Qt::magenta}});
    c.Track(0).axis->autoRange = true;
    c.graph->AddComment(0, {kT0 + 1200, 0, "Pump start"});
    c.graph->AddComment(0, {kT0 + 1201, 0, "Pressure test"});
    c.graph->AddComment(1, {kT0 + 1350, 0, "Rate step"});
    c.graph->repaint();
    const int n = 1500;
    std::atomic<bool> done{false};
    std::thread stream([&] {
        for (int i = 0; i < n; ++i) {
            c.graph->AppendRecord(Generated(i));
            c.graph->DrawNewRecords();
            if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a live pace
        }
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }, 120));
    stream.join();
    ASSERT_TRUE(WaitFor([&] { return c.graph->PendingRequest() == Graph::PaintRequest::Copy; }));
    EXPECT_GT(c.vertical->min, kT0);  // it scrolled to follow the stream

    // Zoom in, scroll up, stop following; the range moves as asked.
    c.graph->Button(4)->click();
    const double span = c.vertical->max - c.vertical->min;
    c.graph->Button(2)->click();
    EXPECT_LT(c.vertical->max - c.vertical->min, span);
    const double min = c.vertical->min;
    c.graph->Button(0)->click();
    EXPECT_LT(c.vertical->min, min);
    c.graph->repaint();

    // The cursor read-out at the row of a record.
    const int x = c.Track(1).axis->rect.left + 40;
    int y = c.vertical->rect.top + 5;
    while (y < c.vertical->rect.bottom && c.graph->ReadoutAt(x, y).tracks.empty()) ++y;
    const auto readout = c.graph->ReadoutAt(x, y);
    ASSERT_FALSE(readout.tracks.empty());
    EXPECT_TRUE(readout.tracks[0].startsWith("V0: "));
    QTest::mouseMove(c.graph.get(), QPoint(x, y));
    c.graph->SetCursorMode(true);
    const QImage shown = c.graph->grab().toImage();
    TempDir dir;
    const QString png = QString::fromStdString(dir.File("live-chart.png"));
    ASSERT_TRUE(shown.save(png, "PNG"));
    EXPECT_EQ(QImage(png).size(), c.graph->size());
    EXPECT_GT(CountColour(shown, ToQRect(c.Track(0).axis->rect), kRed), 100);
    EXPECT_GT(CountColour(shown, ToQRect(c.Track(1).axis->rect), kBlue), 100);
    if (qEnvironmentVariableIsSet("HELMSCOPE_KEEP_DEMO"))
        shown.save(qEnvironmentVariable("HELMSCOPE_KEEP_DEMO"));
}

}  // namespace

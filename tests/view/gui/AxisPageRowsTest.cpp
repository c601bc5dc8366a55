// The Axis page's variable rows: rows 2 pixels apart from the top of their panel, the rows that
// would pass its bottom hidden, and a scroll bar, shown only then, that moves whole rows: its
// range is the count of hidden rows, a line is one row and a page up to five.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "platform/ScriptedUiHost.h"
#include "support/GuiTest.h"
#include "view/gui/AxisPage.h"

using gui_test::App;

namespace {

AxisPageValues Values(int series) {
    AxisPageValues v;
    v.tracks.resize(4);
    for (int i = 0; i < series; ++i) {
        AxisVariableValues row;
        row.legend = "V" + std::to_string(i);
        row.color = Qt::blue;
        v.rows.push_back(row);
    }
    return v;
}

// The names of the rows shown, top to bottom, and where each one is.
struct Shown {
    std::vector<std::string> names;
    std::vector<int> tops;
};

Shown ShownRows(const CAxisPage& page) {
    std::vector<std::pair<int, std::string>> byTop;
    for (int i = 0; i < page.RowCount(); ++i) {
        QWidget* row = page.RowName(i)->parentWidget();
        if (row->isVisible()) byTop.emplace_back(row->y(), page.RowName(i)->text().toStdString());
    }
    std::sort(byTop.begin(), byTop.end());
    Shown s;
    for (const auto& [top, name] : byTop) {
        s.tops.push_back(top);
        s.names.push_back(name);
    }
    return s;
}

std::vector<std::string> Names(int from, int count) {
    std::vector<std::string> n;
    for (int i = from; i < from + count; ++i) n.push_back("V" + std::to_string(i));
    return n;
}

}  // namespace

TEST(AxisPageRows, RowsThatDoNotFitScrollByWholeRows) {
    App();
    platform::ScriptedUiHost ui;
    CAxisPage page(Values(32), {}, ui);
    page.resize(700, 520);
    page.show();
    CVariableRows* panel = page.Rows();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QScrollBar* bar = panel->Bar();

    const int fit = panel->Slots();
    ASSERT_GT(fit, 0);
    ASSERT_LT(fit, 32);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 32 - fit) << "the range is the count of hidden rows";

    // Each row 2 pixels below the previous one; the last shown ends inside the panel and one
    // more would not.
    Shown s = ShownRows(page);
    ASSERT_EQ(s.names, Names(0, fit));
    const int height = page.RowName(0)->parentWidget()->height();
    for (std::size_t k = 0; k < s.tops.size(); ++k)
        EXPECT_EQ(s.tops[k], static_cast<int>(k) * (height + 2)) << "slot " << k;
    EXPECT_LE(s.tops.back() + height, panel->height());
    EXPECT_GT(s.tops.back() + 2 * height + 2, panel->height());

    struct Step {
        const char* what;
        QAbstractSlider::SliderAction action;
        int first;  // the first row shown afterwards
    };
    const int last = 32 - fit;
    const Step steps[] = {
        {"line down", QAbstractSlider::SliderSingleStepAdd, 1},
        {"page down", QAbstractSlider::SliderPageStepAdd, 6},
        {"line up", QAbstractSlider::SliderSingleStepSub, 5},
        {"page up", QAbstractSlider::SliderPageStepSub, 0},
        {"page up at the top", QAbstractSlider::SliderPageStepSub, 0},
        {"to the end", QAbstractSlider::SliderToMaximum, last},
        {"line down at the end", QAbstractSlider::SliderSingleStepAdd, last},
        {"page up near the end", QAbstractSlider::SliderPageStepSub, last - 5},
    };
    for (const Step& step : steps) {
        bar->triggerAction(step.action);
        s = ShownRows(page);
        EXPECT_EQ(s.names, Names(step.first, fit)) << step.what;
        ASSERT_FALSE(s.tops.empty()) << step.what;
        EXPECT_EQ(s.tops.front(), 0) << step.what << ": the rows move into the fit";
    }

    // A taller page shows more rows and hides fewer.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    page.resize(700, 900);
    QApplication::processEvents();
    EXPECT_GT(panel->Slots(), fit);
    EXPECT_EQ(bar->maximum(), 32 - panel->Slots());
    EXPECT_EQ(ShownRows(page).names.back(), "V31");
}

TEST(AxisPageRows, NoScrollBarWhenEveryRowFits) {
    App();
    platform::ScriptedUiHost ui;
    CAxisPage page(Values(3), {}, ui);
    page.resize(700, 520);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(page.Rows()->Bar()->isVisible());
    EXPECT_EQ(page.Rows()->Bar()->maximum(), 0);
    EXPECT_EQ(ShownRows(page).names, Names(0, 3));
}

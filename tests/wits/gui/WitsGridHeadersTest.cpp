// The WITS0 grids as they open: every column header shows its whole text, and every column fits
// in the grid without scrolling sideways.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "platform/ScriptedUiHost.h"
#include "support/GuiTest.h"
#include "wits/gui/WitsModbusDlg.h"
#include "wits/gui/WitsOutputDlg.h"
#include "wits/gui/WitsServerDlg.h"

namespace {

// The dialog is shown and exposed first so the header has been laid out before any widths are
// compared.
void ExpectWholeHeaders(QDialog& dlg, QTableWidget* grid, const char* what) {
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QHeaderView* header = grid->horizontalHeader();
    // A section narrower than its size hint would show its header text cut short.
    for (int c = 0; c < grid->columnCount(); ++c)
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
            << what << ": \"" << grid->horizontalHeaderItem(c)->text().toStdString() << "\" is cut";
    // A horizontal scroll bar maximum of zero means every column fits in the grid's width.
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << what << ": columns out of sight";
    dlg.hide();
}

}  // namespace

// The four grids checked: input sources with one TCP source, serial output, the same dialog in
// input mode, and network output.
TEST(WitsGridHeaders, AreWholeWhenTheDialogsOpen) {
    gui_test::App();
    platform::ScriptedUiHost ui;
    wits::WitsInputConfig config;
    wits::WitsLinkSettings tcp;
    tcp.host = "127.0.0.1";
    tcp.port = 5002;
    tcp.downloadType = wits::kNetworkDownloadType;
    config.sources = {tcp};
    wits::CWitsModbusDlg sources(ui, config);
    ExpectWholeHeaders(sources, sources.Grid(), "WITS input sources");

    std::vector<platform::SerialPortInfo> ports(1);
    ports[0].name = "/dev/ttyS0";
    CWitsOutputDlg serialOut(ui, "/tmp", ports, wits::WitsLinkSettings{}, {}, false);
    ExpectWholeHeaders(serialOut, serialOut.Grid(), "Output to WITS0");
    CWitsOutputDlg serialIn(ui, "/tmp", ports, wits::WitsLinkSettings{}, {}, false);
    // SetInputMode switches the serial dialog to its download captions; false means not running.
    serialIn.SetInputMode(false);
    ExpectWholeHeaders(serialIn, serialIn.Grid(), "Download from WITS0");
    CWitsServerDlg network(ui, "/tmp", {}, 5002, {}, false);
    ExpectWholeHeaders(network, network.Grid(), "WITS0 Network Output");
}

// The WITS input sources dialog and the connection dialog offscreen: the sources shown, the
// record grid, the mapping kept per source and record, the refusals, and what OK builds.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "platform/ScriptedUiHost.h"
#include "support/GuiTest.h"
#include "wits/gui/WitsModbusDlg.h"

using namespace wits;
using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

// Builds a network source; its download type is what makes the dialog count it as a connection.
wits::WitsLinkSettings Tcp(const char* host, int port, wits::WitsFields fields = {}) {
    wits::WitsLinkSettings s;
    s.host = host;
    s.port = port;
    s.downloadType = wits::kNetworkDownloadType;
    s.fields = std::move(fields);
    return s;
}

// Builds a field with an empty unit; varNo is narrowed to 16 bits as the field stores it.
wits::WitsField F(const char* name, int record, int item, int varNo, bool enabled = true) {
    wits::WitsField f;
    f.name = name;
    f.record = record;
    f.item = item;
    f.varNo = static_cast<std::int16_t>(varNo);
    f.enabled = enabled;
    return f;
}

// Ticks a row's display box and, when a name is given, replaces the row's name.
void Tick(QTableWidget* grid, int row, const QString& name = {}) {
    grid->item(row, CWitsModbusDlg::kDisplay)->setCheckState(Qt::Checked);
    if (!name.isEmpty()) grid->item(row, CWitsModbusDlg::kName)->setText(name);
}

}  // namespace

TEST(CWitsModbusDlg, ShowsTheTcpSourcesAndTheSelectedRecordsItems) {
    gui_test::App();
    wits::WitsInputConfig config;
    wits::WitsLinkSettings serial;
    serial.comport = "/dev/ttyS0";
    config.sources = {serial, Tcp("127.0.0.1", 5002, {F("Depth", 1, 8, 0)}), Tcp("127.0.0.2", 5003)};
    config.modbusEnabled = true;
    config.modbusPort = 1502;
    platform::ScriptedUiHost ui;
    CWitsModbusDlg dlg(ui, config);
    // The serial source is not a connection, so two remain; the list shows them and then a third
    // entry with port 502.
    ASSERT_EQ(dlg.Connections().size(), 2u);
    ASSERT_EQ(dlg.SourceList()->count(), 3);
    EXPECT_EQ(dlg.SourceList()->item(0)->text(), "TCP: 5002\n127.0.0.1\nDevice ID: 1");
    EXPECT_EQ(dlg.SourceList()->item(2)->text(), "WITS TCP: 502\nXXX.XXX.XXX.XXX");
    EXPECT_EQ(dlg.RecordBox()->count(), 25);
    EXPECT_EQ(dlg.RecordBox()->itemText(5), "6 - TRIPPING/CASING  CONNECTION-BASED");
    QTableWidget* g = dlg.Grid();
    // The grid opens on record 1's 45 items, and row 7 is ticked because the first source maps
    // record 1 item 8 to Depth.
    ASSERT_EQ(g->rowCount(), 45);
    EXPECT_EQ(g->item(7, CWitsModbusDlg::kItem)->text(), "8 - Depth Bit (meas)");
    EXPECT_EQ(g->item(7, CWitsModbusDlg::kDisplay)->checkState(), Qt::Checked);
    EXPECT_EQ(g->item(7, CWitsModbusDlg::kName)->text(), "Depth");
    // The register column shows 40000 plus the register: item 8 at register 17 spans two registers
    // as 40017 - 40018, while item 2 at register 8 takes one and shows 40008.
    EXPECT_EQ(g->item(7, CWitsModbusDlg::kRegister)->text(), "40017 - 40018");
    EXPECT_EQ(g->item(1, CWitsModbusDlg::kRegister)->text(), "40008");
    // Without what separates a header's names: blanks and the comma.
    EXPECT_EQ(g->item(19, CWitsModbusDlg::kName)->text(), "RotarySpeed(surfavg)");
    EXPECT_TRUE(dlg.ModbusBox()->isChecked());
    EXPECT_EQ(dlg.ModbusPortBox()->value(), 1502);
    // Paste stays disabled until a mapping has been copied.
    EXPECT_FALSE(dlg.PasteButton()->isEnabled());
}

// Var numbers run across all sources, each source in record then item order: source 0's record 1
// items 8 and 21 get 0 and 1, its record 11 item gets 2, and source 1's item gets 3.
TEST(CWitsModbusDlg, OkNumbersTheDisplayedItemsAcrossSourcesInRecordAndItemOrder) {
    gui_test::App();
    wits::WitsInputConfig config;
    config.sources = {Tcp("127.0.0.1", 5002), Tcp("127.0.0.1", 5003)};
    platform::ScriptedUiHost ui;
    CWitsModbusDlg dlg(ui, config);
    dlg.SelectRecord(11);
    Tick(dlg.Grid(), 0);
    dlg.SelectRecord(1);
    Tick(dlg.Grid(), 20, "Spp 1");
    Tick(dlg.Grid(), 7);
    dlg.SelectSource(1);
    // Each source keeps its own ticks, so the second source's row 7 starts clear.
    EXPECT_EQ(dlg.Grid()->item(7, CWitsModbusDlg::kDisplay)->checkState(), Qt::Unchecked);
    Tick(dlg.Grid(), 7, "Depth2");
    dlg.SelectSource(0);  // the first source's rows come back as they were left
    EXPECT_EQ(dlg.Grid()->item(20, CWitsModbusDlg::kName)->text(), "Spp 1");
    dlg.ModbusBox()->setChecked(true);
    dlg.accept();
    const wits::WitsInputConfig& r = dlg.Result();
    EXPECT_TRUE(r.modbusEnabled);
    ASSERT_EQ(r.sources.size(), 2u);
    ASSERT_EQ(r.sources[0].fields.size(), 3u);
    // The untouched name is the item's name without blanks and commas, and "Spp 1" loses its blank
    // the same way.
    EXPECT_EQ(r.sources[0].fields[0], F("DepthBit(meas)", 1, 8, 0));
    EXPECT_EQ(r.sources[0].fields[1], F("Spp1", 1, 21, 1));
    EXPECT_EQ(r.sources[0].fields[2].record, 11);
    EXPECT_EQ(r.sources[0].fields[2].varNo, 2);
    ASSERT_EQ(r.sources[1].fields.size(), 1u);
    EXPECT_EQ(r.sources[1].fields[0], F("Depth2", 1, 8, 3));
    EXPECT_EQ(r.sources[1].downloadType, wits::kNetworkDownloadType);
    EXPECT_EQ(r.sources[1].port, 5003);
}

TEST(CWitsModbusDlg, CopyPasteClearAndTheRefusals) {
    gui_test::App();
    wits::WitsInputConfig config;
    platform::ScriptedUiHost ui;
    CWitsModbusDlg dlg(ui, config);
    // With no source, Delete is disabled and Paste is refused with a message.
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    dlg.PasteConfiguration();
    EXPECT_EQ(ui.Texts(Kind::Show).back(),
              "Please define an input source to, which the copied mapping is to be pasted");
    ASSERT_TRUE(dlg.AddConnection("127.0.0.1", 5002));
    // A second connection with the same address and port is refused.
    EXPECT_FALSE(dlg.AddConnection("127.0.0.1", 5002));
    EXPECT_EQ(
        ui.Texts(Kind::Show).back(),
        "A connection with 127.0.0.1:5002 already exists. Please choose a different IP/TCP Port combination");
    ASSERT_TRUE(dlg.AddConnection("127.0.0.1", 5003));
    EXPECT_TRUE(dlg.DeleteButton()->isEnabled());
    dlg.SelectSource(0);
    Tick(dlg.Grid(), 7);
    dlg.CopyConfiguration();
    EXPECT_TRUE(dlg.PasteButton()->isEnabled());
    dlg.SelectSource(1);
    dlg.PasteConfiguration();
    EXPECT_EQ(dlg.Grid()->item(7, CWitsModbusDlg::kDisplay)->checkState(), Qt::Checked);
    // ClearRecord clears the ticks of the shown record on the selected source.
    dlg.ClearRecord();
    EXPECT_EQ(dlg.Grid()->item(7, CWitsModbusDlg::kDisplay)->checkState(), Qt::Unchecked);
    // The selected second source is deleted, leaving the first with its one ticked item.
    dlg.DeleteConnection();
    ASSERT_EQ(dlg.Connections().size(), 1u);
    dlg.accept();
    ASSERT_EQ(dlg.Result().sources.size(), 1u);
    EXPECT_EQ(dlg.Result().sources[0].fields.size(), 1u);

    CWitsModbusDlg none(ui, config);
    none.accept();
    EXPECT_EQ(none.Result().sources.size(), 1u);  // one source is still written
}

// A port of 0 opens as 502, and OK needs four dotted numbers of 0 to 255 each.
TEST(CNetworkConnDlg, RequiresACompleteAddress) {
    gui_test::App();
    platform::ScriptedUiHost ui;
    CNetworkConnDlg dlg(ui, "", 0);
    EXPECT_EQ(dlg.PortBox()->value(), 502);
    for (const char* bad : {"", "127.0.0", "127.0.0.256", "1.2.3.4.5", "a.b.c.d"}) {
        dlg.AddressEdit()->setText(QString::fromLatin1(bad));
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Rejected) << bad;
        EXPECT_EQ(ui.Texts(Kind::Show).back(), "Please enter a complete IP address");
    }
    dlg.AddressEdit()->setText(QStringLiteral("127.000.0.1"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Host(), "127.0.0.1");
}

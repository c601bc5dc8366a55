/*
 * Builds the About dialog as one vertical column: version, build time, data folder, a clickable
 * link to kWebSite and an OK button. Each label has an object name so it can be found by name.
 */
#include "shell/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppCore.h"

CAboutDlg::CAboutDlg(const QString& dataFolder, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Helmscope"));
    auto* layout = new QVBoxLayout(this);
    auto* version = new QLabel(VersionLine(), this);
    version->setObjectName(QStringLiteral("version"));
    auto* built = new QLabel(BuildLine(), this);
    built->setObjectName(QStringLiteral("built"));
    auto* data = new QLabel(tr("Data Folder:") + QStringLiteral(" ") + dataFolder, this);
    data->setObjectName(QStringLiteral("dataFolder"));
    // Selectable so the folder path can be copied.
    data->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromLatin1(kWebSite)), this);
    link->setObjectName(QStringLiteral("link"));
    // The link opens in the system's browser instead of only emitting linkActivated.
    link->setOpenExternalLinks(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    for (QWidget* w :
         {static_cast<QWidget*>(version), static_cast<QWidget*>(built), static_cast<QWidget*>(data),
          static_cast<QWidget*>(link), static_cast<QWidget*>(buttons)})
        layout->addWidget(w);
}

QString CAboutDlg::VersionLine() {
    return QStringLiteral("Helmscope Version %1").arg(QString::fromStdString(GetVersionText()));
}

QString CAboutDlg::BuildLine() {
    // __DATE__ and __TIME__ give the time this file was compiled, so the line changes only when
    // this file is rebuilt.
    return QStringLiteral("Built %1 %2").arg(QStringLiteral(__DATE__), QStringLiteral(__TIME__));
}

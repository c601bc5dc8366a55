// View > Theme's "Follow the System" against a desktop portal on a private session bus (a real
// dbus-daemon of this test): the desktop's dark preference turns the palette dark, a change of it
// is followed, an explicit choice wins over it, and without a bus the platform's palette stays.
#include <gtest/gtest.h>

#include <signal.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <cstdio>
#include <string>

#include "chart/gui/ChartColors.h"
#include "platform/ProfileStore.h"
#include "shell/Theme.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The portal's Settings interface as far as the theme asks it: Read answers a variant in a
// variant, as the portal does.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;  // 0 no preference, 1 dark, 2 light
    int reads = 0;
public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

// A session bus of the test's own, ended with the test.
struct PrivateBus {
    std::string address;
    pid_t pid = 0;
    PrivateBus() {
        FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!p) return;
        char line[512];
        if (std::fgets(line, sizeof line, p)) address = std::string(line, std::strcspn(line, "\n"));
        if (std::fgets(line, sizeof line, p)) pid = static_cast<pid_t>(std::atol(line));
        ::pclose(p);
    }
    ~PrivateBus() {
        if (pid > 0) ::kill(pid, SIGTERM);
    }
};

void SendScheme(QDBusConnection& bus, uint scheme) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    bus.send(signal);
}

}  // namespace

TEST(Theme, FollowTheSystemTakesTheDesktopsSchemeFromThePortalAndFollowsItsChanges) {
    App();
    const QPalette platform = QApplication::palette();
    PrivateBus daemon;
    ASSERT_FALSE(daemon.address.empty()) << "dbus-daemon did not start (scripts/install-deps.sh installs it)";
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(QString::fromStdString(daemon.address), QStringLiteral("test-portal"));
    QDBusConnection programBus =
        QDBusConnection::connectToBus(QString::fromStdString(daemon.address), QStringLiteral("test-program"));
    ASSERT_TRUE(portalBus.isConnected());
    FakePortal portal;
    ASSERT_TRUE(portalBus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    TempDir dir;
    platform::ProfileStore profile(dir.File("Helmscope.ini"));
    {
        CThemeManager theme(profile, programBus);
        EXPECT_EQ(theme.Choice(), ThemeChoice::kSystem) << "the first start follows the system";
        ASSERT_TRUE(WaitFor([&] { return theme.DarkShown(); }, 20))
            << "portal read " << portal.reads << " times";
        EXPECT_TRUE(Graph::IsDarkPalette(QApplication::palette()));
        EXPECT_EQ(theme.Desktop(), CThemeManager::DesktopScheme::kDark);

        // The desktop turns light: followed without asking again.
        SendScheme(portalBus, 2);
        ASSERT_TRUE(WaitFor([&] { return !theme.DarkShown(); }, 20));
        EXPECT_FALSE(Graph::IsDarkPalette(QApplication::palette()));

        // An explicit choice wins over the desktop's, and is kept.
        theme.SetChoice(ThemeChoice::kDark);
        EXPECT_TRUE(theme.DarkShown());
        SendScheme(portalBus, 2);
        SendScheme(portalBus, 1);
        SendScheme(portalBus, 2);
        ASSERT_TRUE(WaitFor([&] { return theme.Desktop() == CThemeManager::DesktopScheme::kLight; }, 20));
        EXPECT_TRUE(theme.DarkShown());
        theme.SetChoice(ThemeChoice::kLight);
        EXPECT_FALSE(theme.DarkShown());
    }
    EXPECT_EQ(profile.GetString(CThemeManager::kSection, CThemeManager::kEntry), "light");
    QApplication::setPalette(platform);
}

TEST(Theme, WithoutASessionBusThePlatformsPaletteStays) {
    App();
    TempDir dir;
    platform::ProfileStore profile(dir.File("Helmscope.ini"));
    CThemeManager theme(profile, QDBusConnection(QStringLiteral("no-bus")));
    EXPECT_EQ(theme.Choice(), ThemeChoice::kSystem);
    EXPECT_FALSE(theme.DarkShown());
    EXPECT_EQ(theme.Desktop(), CThemeManager::DesktopScheme::kUnknown);
    theme.SetChoice(ThemeChoice::kDark);
    EXPECT_TRUE(theme.DarkShown());
    theme.SetChoice(ThemeChoice::kSystem);
    EXPECT_FALSE(theme.DarkShown());
}

#include "ThemeTest.moc"

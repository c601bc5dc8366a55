#pragma once
// View > Theme: the framework's palette only, light, dark, or as the desktop asks. Everything that
// draws with the palette follows; the colours the program fixes (the source label's, the dial's
// texts, the alarm red) do not, and the chart keeps its curves readable (chart/gui/ChartColors.h).
//
// "Follow the system" asks the desktop through the XDG desktop portal (org.freedesktop.appearance
// color-scheme on the session bus), without waiting: the answer and later changes arrive as D-Bus
// messages on the GUI thread. Without a portal or a preference it keeps the palette the platform
// gives. The choice is kept in the profile ("Settings", "Theme": light, dark or system).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QString>

class QActionGroup;
class QMenu;

namespace platform {
class ProfileStore;
}

enum class ThemeChoice { kLight, kDark, kSystem };

// "light", "dark", "system"; anything else reads as kSystem.
QString ThemeChoiceName(ThemeChoice choice);
ThemeChoice ParseThemeChoice(const QString& name);

// The dark palette: dark window, base and buttons, light text, the accents kept apart from the
// alarm red.
QPalette DarkPalette();

class CThemeManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSection = "Settings";
    static constexpr const char* kEntry = "Theme";
    // The desktop's colour scheme through the portal (org.freedesktop.appearance color-scheme).
    enum class DesktopScheme { kUnknown, kDark, kLight };

    // bus: where the portal is asked (the session bus; a test's own bus); a bus that is not
    // connected means no portal. Applies the stored choice at once.
    CThemeManager(platform::ProfileStore& profile, QDBusConnection bus, QObject* parent = nullptr);

    ThemeChoice Choice() const { return choice_; }
    // Stores the choice and applies it.
    void SetChoice(ThemeChoice choice);
    // Whether the dark palette is in use now.
    bool DarkShown() const { return dark_; }
    DesktopScheme Desktop() const { return desktop_; }

    // Adds "Light", "Dark" and "Follow the system" to menu, one of them checked.
    void FillMenu(QMenu* menu);

    // The session bus when the desktop session has one, else a bus that is not connected (no
    // attempt to start one).
    static QDBusConnection SessionBusIfAny();

signals:
    // The palette in use changed (dark or not).
    void applied(bool dark);

private slots:
    // org.freedesktop.portal.Settings.SettingChanged(group, key, value).
    void OnSettingChanged(const QDBusMessage& message);

private:
    void Apply();
    void AskPortal();
    void TakeScheme(const QVariant& value);

    platform::ProfileStore& profile_;
    QDBusConnection bus_;
    ThemeChoice choice_ = ThemeChoice::kSystem;
    DesktopScheme desktop_ = DesktopScheme::kUnknown;
    bool dark_ = false;
    bool listening_ = false;
    QActionGroup* group_ = nullptr;
};

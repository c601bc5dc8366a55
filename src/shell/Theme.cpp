/*
 * Picks and installs the application-wide palette from a stored choice of light, dark or following
 * the desktop, and keeps the View > Theme menu's checks in step. CThemeManager reads the choice
 * from the profile when it is built and applies it at once; SetChoice stores a changed choice and
 * applies again. For the system choice, Apply subscribes once to the XDG desktop portal's
 * SettingChanged signal and sends it one asynchronous Read. Both the reply and later signals go
 * through TakeScheme, which records the desktop's scheme and reapplies only when that scheme
 * changed while the system choice is active.
 */
#include "shell/Theme.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>

#include "chart/gui/ChartColors.h"
#include "platform/ProfileStore.h"

namespace {

// These names serve both the Read call and the subscription; kAppearance and kColorScheme also
// filter incoming signals, so changes to any other portal setting are ignored.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

}  // namespace

// kSystem breaks out of the switch instead of returning, so it and any value outside the enum both
// end in the final "system".
QString ThemeChoiceName(ThemeChoice choice) {
    switch (choice) {
        case ThemeChoice::kLight:
            return QStringLiteral("light");
        case ThemeChoice::kDark:
            return QStringLiteral("dark");
        case ThemeChoice::kSystem:
            break;
    }
    return QStringLiteral("system");
}

// Matching is exact and case-sensitive: "Dark" or an empty profile entry both give kSystem, which
// is therefore what a first run uses.
ThemeChoice ParseThemeChoice(const QString& name) {
    if (name == QLatin1String("light")) return ThemeChoice::kLight;
    if (name == QLatin1String("dark")) return ThemeChoice::kDark;
    return ThemeChoice::kSystem;
}

QPalette DarkPalette() {
    const QColor window(45, 45, 48), base(30, 30, 30), button(55, 55, 58), text(230, 230, 230);
    const QColor disabledText(130, 130, 130);
    // The constructor's arguments are, in order, window text, button, light, dark, mid, text,
    // bright text, base and window; the setColor calls after it override single roles in every
    // colour group.
    QPalette p(text, button, QColor(85, 85, 90), QColor(25, 25, 25), QColor(40, 40, 42), text,
               QColor(255, 255, 255), base, window);
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 40));
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::ButtonText, text);
    // Blue accents: nothing selected or linked reads like an alarm.
    p.setColor(QPalette::Highlight, QColor(42, 110, 200));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
    // The disabled colours come after the all-group calls, because setColor without a group also
    // writes the Disabled group and would overwrite these greys.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 74));
    return p;
}

// The choice is read before Apply so the first palette installed already matches it; an unknown
// entry means kSystem and starts the portal query here.
CThemeManager::CThemeManager(platform::ProfileStore& profile, QDBusConnection bus, QObject* parent)
    : QObject(parent), profile_(profile), bus_(std::move(bus)) {
    choice_ = ParseThemeChoice(QString::fromStdString(profile_.GetString(kSection, kEntry)));
    Apply();
}

QDBusConnection CThemeManager::SessionBusIfAny() {
    // A desktop session names its bus; without one, the D-Bus library would try to start a bus of
    // its own for the X display, which a program should not do to read a colour preference.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The session bus is used when its address is exported or the socket bus exists in the runtime
    // directory; otherwise a named connection that was never opened is returned, which is not
    // connected, so AskPortal does nothing and the platform palette stays.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists()))
        return QDBusConnection::sessionBus();
    return QDBusConnection(QStringLiteral("helmscope-no-session-bus"));
}

// The profile is written only on a real change, but Apply runs every time, so picking the current
// item again still refreshes the checks and emits applied.
void CThemeManager::SetChoice(ThemeChoice choice) {
    if (choice != choice_) {
        choice_ = choice;
        profile_.WriteString(kSection, kEntry, ThemeChoiceName(choice).toStdString());
    }
    Apply();
}

// In system mode the first Apply runs before the portal answers: desktop_ is still kUnknown, so
// the platform palette is installed, and a reply of dark or light later changes desktop_ and calls
// Apply again through TakeScheme.
void CThemeManager::Apply() {
    if (choice_ == ThemeChoice::kSystem) AskPortal();
    const bool wantDark = choice_ == ThemeChoice::kDark ||
                          (choice_ == ThemeChoice::kSystem && desktop_ == DesktopScheme::kDark);
    if (wantDark)
        QApplication::setPalette(DarkPalette());
    else if (choice_ == ThemeChoice::kLight)
        QApplication::setPalette(QApplication::style()->standardPalette());
    else
        QApplication::setPalette(QPalette());  // the platform's own palette again
    // dark_ is judged from the palette actually installed rather than from wantDark, so in system
    // mode with an unknown desktop it follows whatever the platform supplied.
    dark_ = Graph::IsDarkPalette(QApplication::palette());
    // group_ is null until FillMenu runs, as it is for the Apply in the constructor; each action
    // is matched by the choice name stored in its data.
    if (group_) {
        const auto actions = group_->actions();
        for (QAction* a : actions) a->setChecked(ParseThemeChoice(a->data().toString()) == choice_);
    }
    emit applied(dark_);
}

void CThemeManager::AskPortal() {
    // listening_ makes the subscription and the Read happen at most once per manager, however
    // often Apply runs; later desktop changes arrive through the signal instead.
    if (listening_ || !bus_.isConnected()) return;
    listening_ = true;
    // Any sender on the portal's path: naming the service would make Qt look up its owner with a
    // call that waits.
    // The slot takes the whole message: QtDBus refuses a slot of (QString, QString, QDBusVariant)
    // for this signal, and would leave the desktop's changes unheard.
    if (!bus_.connect(QString(), kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(OnSettingChanged(QDBusMessage))))
        qWarning("Helmscope: the desktop's colour-scheme changes cannot be followed: %s",
                 qPrintable(bus_.lastError().message()));
    // Read takes the namespace and the key; the 5000 ms timeout bounds the wait, after which the
    // watcher finishes with an error reply.
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // The watcher is scheduled for deletion on finish; an error reply or one with no arguments
        // leaves desktop_ as it was.
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // No portal, or one without the setting: the platform's palette stays.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            TakeScheme(reply.arguments().constFirst());
    });
}

// The signal's arguments are namespace, key and value; a message with fewer than three, or for
// another key, is dropped.
void CThemeManager::OnSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() >= 3 && args[0].toString() == kAppearance && args[1].toString() == kColorScheme)
        TakeScheme(args[2]);
}

void CThemeManager::TakeScheme(const QVariant& value) {
    // The portal's Read wraps the value in one variant more than its signal does.
    QVariant v = value;
    while (v.metaType() == QMetaType::fromType<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    // 1 maps to kDark and 2 to kLight; any other number or a value that does not convert is
    // kUnknown. For example, a signal carrying 0 after an earlier 1 moves desktop_ from kDark to
    // kUnknown and, in system mode, brings back the platform palette.
    const DesktopScheme now = !ok           ? DesktopScheme::kUnknown
                              : scheme == 1 ? DesktopScheme::kDark
                              : scheme == 2 ? DesktopScheme::kLight
                                            : DesktopScheme::kUnknown;
    // A repeated value returns early, so identical signals do not reinstall the palette; in light
    // or dark mode the scheme is still recorded for a later switch to system.
    if (now == desktop_) return;
    desktop_ = now;
    if (choice_ == ThemeChoice::kSystem) Apply();
}

void CThemeManager::FillMenu(QMenu* menu) {
    // The group is parented to the menu, so it goes when the menu does; the manager keeps only the
    // pointer for Apply.
    group_ = new QActionGroup(menu);
    group_->setExclusive(true);
    const struct {
        ThemeChoice choice;
        QString text;
        const char* name;
    } items[] = {{ThemeChoice::kLight, tr("&Light"), "themeLight"},
                 {ThemeChoice::kDark, tr("&Dark"), "themeDark"},
                 {ThemeChoice::kSystem, tr("&Follow the System"), "themeSystem"}};
    for (const auto& item : items) {
        QAction* a = menu->addAction(item.text);
        a->setObjectName(QString::fromLatin1(item.name));
        a->setCheckable(true);
        // The choice's name is stored as action data, which is what Apply parses back to set the
        // checks.
        a->setData(ThemeChoiceName(item.choice));
        a->setChecked(item.choice == choice_);
        group_->addAction(a);
        // The choice is copied out because items is a local array that is gone when the action
        // later fires.
        const ThemeChoice c = item.choice;
        connect(a, &QAction::triggered, this, [this, c] { SetChoice(c); });
    }
}

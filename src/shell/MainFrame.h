#pragma once
// The main window: menu bar, five-pane status bar, window placement memory and full-screen mode.
// Commands are QActions carrying their command number; a command without a handler stays greyed.
#include <QMainWindow>
#include <QRect>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProfileStore.h"
#include "shell/IndicatorStatusBar.h"
#include "shell/WrittenFileNotice.h"

class QAction;
class QMenu;

// The window placement as stored in the profile: a 44-byte record of eleven little-endian 32-bit
// numbers (length, flags, show command, minimised and maximised positions, normal rectangle).
struct WindowPlacement {
    static constexpr int kSize = 44;
    static constexpr int kShowNormal = 1;
    static constexpr int kShowMaximized = 3;
    std::int32_t flags = 0;
    std::int32_t showCmd = kShowNormal;
    QRect normal;  // left, top, right + 1, bottom + 1 on disk

    std::vector<std::uint8_t> Encode() const;
    // Nothing unless bytes hold a record of the right length.
    static std::optional<WindowPlacement> Decode(const std::vector<std::uint8_t>& bytes);
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kPlacementSection = "WindowPalcement";
    static constexpr const char* kPlacementEntry = "WINDOWPLACEMENT";
    static constexpr int kMinPlacementWidth = 100;

    explicit CMainFrame(platform::ProfileStore& profile, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The action of a command number (nullptr when the menu has none).
    QAction* Action(int id) const;
    // Connects a command and enables it.
    void SetCommandHandler(int id, std::function<void()> handler);
    // Run when the window is asked to close, after "Closing driver": true lets it close now; false
    // keeps it open (the source is still being closed: the handler closes the window again once
    // it is).
    void SetClosingHandler(std::function<bool()> handler) { closing_ = std::move(handler); }
    // Handles a posted message that no one else claimed (status text 10025 is the frame's own).
    void SetMessageHandler(std::function<bool(int, std::int64_t, const QString&)> handler) {
        messages_ = std::move(handler);
    }

    CIndicatorStatusBar* StatusBar() const { return status_; }
    // A report or an export wrote path: the status bar offers to open it or its folder.
    void ShowWrittenFile(const QString& what, const QString& path);
    CWrittenFileNotice* WrittenFile() const { return written_; }
    // View > Theme, filled by the theme's owner.
    QMenu* ThemeMenu() const { return themeMenu_; }
    void SetStatusText(const QString& text);
    void OnMessage(int message, std::int64_t param, const QString& text);

    // ---- File menu's recent files ----
    // files gives the recent files, the latest first; it is read whenever the File menu opens.
    // open runs for the entry chosen, with its path.
    void SetRecentFiles(std::function<std::vector<std::string>()> files,
                        std::function<void(const std::string&)> open);
    // Rebuilds the entries above Exit from the list.
    void RefreshRecentFiles();
    const std::vector<QAction*>& RecentFileActions() const { return recentActions_; }
    // ---- end of recent files ----

    bool IsFullScreenMode() const { return fullScreen_; }
    void ToggleFullScreen();

    // Restores the stored placement (ignored when narrower than 100 pixels) or the default size.
    void RestorePlacement();
    // The size of a first start (no usable stored placement): most of the screen's free area.
    QSize DefaultSize() const;
    // The smallest window in which everything is laid out without overlap or scrolling (wanted);
    // never more than the screen's free area, where the chart scrolls instead.
    void SetMinimumContentSize(QSize wanted);
    static constexpr int kMinHeight = 600;
    void StorePlacement();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    QAction* AddCommand(QMenu* menu, int id, const QString& text);
    WindowPlacement CurrentPlacement() const;

    platform::ProfileStore& profile_;
    CIndicatorStatusBar* status_ = nullptr;
    CWrittenFileNotice* written_ = nullptr;
    QMenu* themeMenu_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<int, std::function<void()>> handlers_;
    std::function<bool()> closing_;
    std::function<bool(int, std::int64_t, const QString&)> messages_;

    // ---- recent files ----
    std::function<std::vector<std::string>()> recentFiles_;
    std::function<void(const std::string&)> openRecent_;
    std::vector<QAction*> recentActions_;
    QAction* recentSeparator_ = nullptr;
    // ---- end of recent files ----

    bool fullScreen_ = false;
    QRect savedGeometry_;
    Qt::WindowStates savedState_;
    bool statusWasVisible_ = true;
};

#pragma once
// The game window: hosts the game movie, lays the live video panel over it,
// obeys the movie's commands and owns the live video pipeline.
#include "game/GameHost.h"
#include "state/FailureHook.h"
#include "video/TClientHandleThread1.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TAppEvents;
class TVideoPanel;
class WebMoviePlayer;

namespace uMain {
class VideoPipeline;
class StreamBuffer;
} // namespace uMain

// Where the game window finds its files and its video servers. The program
// uses the defaults; tests point it at a folder of their own and a receiver
// port of their own.
struct GameWindowSetup {
    QString exePath; // empty: the program's directory
    uMain::ReceiverConfig receiver{};
};

class TFrmMain : public QWidget, public IGameHost {
    Q_OBJECT
  public:
    static constexpr int ClientWidth = 1024;
    static constexpr int ClientHeight = 768;

    explicit TFrmMain(GameWindowSetup setup = {}, QWidget* parent = nullptr);
    ~TFrmMain() override;

    WebMoviePlayer* vFlash = nullptr;
    TVideoPanel* PnlVideo1 = nullptr;
    QTimer* TimerLog = nullptr;
    QTimer* TimerHistory = nullptr;
    TAppEvents* AppEvents1 = nullptr;

    std::vector<std::string> ServerList;
    std::string BaseUrl;
    std::string Locale;

    void vFlashFSCommand(const QString& command, const QString& args);
    // A right-button press at (X, Y) from the window's corner; only X and Y
    // are used.
    void vFlashMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void TimerLogTimer();
    void TimerHistoryTimer();

    // Null once the window has been destroyed far enough to release it.
    uMain::StreamBuffer* StreamBuf();
    uMain::TClientHandleThread1* ClientThread();

    // IGameHost: what the command dispatch does to the window.
    void ShowVideoPanel() override;
    void SetVideoPanelBounds(int left, int top, int width, int height) override;
    void HideWindowWaitAndClose() override;
    void MinimizeApp() override;
    void EnableTimerLog() override;
    void EnableTimerHistory() override;
    void NavigateLog(const std::string& address) override;
    void NavigateHistory(const std::string& address) override;
    void PlayVideo(std::uint8_t channel) override;
    void StopVideo() override;
    void CallMovie(const std::string& xml) override;
    std::string TimeText() override;

  signals:
    // The window has closed; as the main window, its closing ends the loop.
    void Closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void InitGameSet();

    GameWindowSetup setup_;
    failurehook::Hook previousHook_;
    bool placed_ = false;
    std::unique_ptr<uMain::VideoPipeline> pipeline_;
};

// The one game window of the program; the main window.
extern TFrmMain* FrmMain;

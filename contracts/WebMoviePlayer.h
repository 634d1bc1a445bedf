#pragma once
// The movie player control: plays a movie in a web view and connects it to the
// client through fscommand and ExternalInterface.addCallback. A movie is an
// HTML document or, when its first bytes say so, a SWF movie, which a page of
// the client's own plays with the SWF runtime; the bridge is the same.
#include "contracts/MoviePlayer.h"

#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <utility>

class QWebEngineView;
class QWebEnginePage;
class QWebChannel;
class MovieBridge;

class WebMoviePlayer : public QWidget, public IMoviePlayer {
    Q_OBJECT
  public:
    explicit WebMoviePlayer(QWidget* parent = nullptr);
    ~WebMoviePlayer() override;

    // Sets up what the web engine needs on this machine. Call first thing in
    // main, before the application object is constructed.
    static void PrepareProcess();

    void SetMovie(const QString& path) override;
    QString Movie() const override { return moviePath_; }
    void Play() override;
    void Stop() override;
    void CallFunction(const QString& xml) override;

    // For tests and the windows: whether a movie file was loaded, whether it
    // is playing, and the stage it declared (invalid when none).
    bool HasMovie() const { return movieUrl_.isValid(); }
    bool IsPlaying() const { return !stopped_; }
    bool IsSwf() const { return HasMovie() && swf_; }
    QSize Stage() const { return stage_; }
    // The web view, created (and with it the web engine started) on first use.
    QWebEngineView* View() const;

  signals:
    // The movie document finished loading (ok is false when it failed).
    void movieLoaded(bool ok);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Blank::Show also empties the page; Keep when a new movie replaces it anyway.
    enum class Blank { Show, Keep };
    void Unload(Blank blank);
    void EnsureView();
    void PlaceView();
    void Dispatch(const QString& command, const QString& args);

    QWebEngineView* view_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    MovieBridge* bridge_ = nullptr;

    QString moviePath_;
    QUrl movieUrl_;
    QSize stage_;
    bool swf_ = false;
    bool stopped_ = false;
    QPixmap stoppedFrame_;
    QSet<QString> callbacks_;

    // Commands that arrived while a handler was still running (a handler may
    // open a message box, whose event loop would otherwise deliver them).
    std::deque<std::pair<QString, QString>> pending_;
    bool dispatching_ = false;
};

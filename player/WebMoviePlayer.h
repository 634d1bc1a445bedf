#pragma once
// The movie player control: plays a movie in a web view and connects it to the
// client through fscommand and ExternalInterface.addCallback. A movie is an
// HTML document or, when its first bytes say so, a SWF movie, which a page of
// the client's own plays with the SWF runtime; the bridge is the same.
#include "contracts/MoviePlayer.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <utility>
#include <vector>

class QJsonObject;
class QWebEngineView;
class QWebChannel;
class MovieBridge;
class MoviePage;

class WebMoviePlayer : public QWidget, public IMoviePlayer {
    Q_OBJECT
  public:
    explicit WebMoviePlayer(QWidget* parent = nullptr);
    ~WebMoviePlayer() override;

    void SetMovie(const QString& path) override;
    QString Movie() const override { return moviePath_; }
    void Play() override;
    void Stop() override;
    void CallFunction(const QString& xml) override;

    // For tests and the windows: whether a movie file was loaded, whether it
    // is playing, and the stage it declared (invalid when none).
    bool HasMovie() const { return state_ != State::Empty; }
    bool IsPlaying() const { return state_ == State::Playing; }
    bool IsSwf() const { return HasMovie() && swf_; }
    QSize Stage() const { return stage_; }
    // The web view, created (and with it the web engine started) on first use.
    QWebEngineView* View();

  signals:
    // The movie document finished loading (ok is false when it failed).
    void movieLoaded(bool ok);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Empty: no movie (none set, or one that could not be read or checked).
    // Playing: the movie runs in the visible view. Frozen: stopped; its page
    // is frozen and hidden, and its last picture stands in for it.
    enum class State { Empty, Playing, Frozen };
    // Blank::Show also empties the page; Keep when a new movie replaces it anyway.
    enum class Blank { Show, Keep };
    void Unload(Blank blank);
    void EnsureView();
    void PlaceView();
    void Dispatch(const QString& command, const QString& args);
    void Fetch(int id, const QJsonObject& request);
    // A new page, a new movie or the player's end: no answer reaches another document.
    void CancelRequests();
    std::vector<QUrl> SiteOrigins() const;

    QWebEngineView* view_ = nullptr;
    MoviePage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    MovieBridge* bridge_ = nullptr;

    State state_ = State::Empty;
    QString moviePath_;
    // Valid exactly when a movie is loaded: the host it is published under.
    QUrl movieUrl_;
    QSize stage_;
    bool swf_ = false;
    // The picture shown while Frozen (null when the view was not on screen).
    QPixmap frozenFrame_;
    QSet<QString> callbacks_;
    // The page's requests under way: the page's id, the route's.
    QHash<int, quint64> requests_;

    // Commands that arrived while a handler was still running (a handler may
    // open a message box, whose event loop would otherwise deliver them).
    std::deque<std::pair<QString, QString>> pending_;
    bool dispatching_ = false;
};

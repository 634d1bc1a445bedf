#pragma once
// The page of a movie view. The movie's main frame stays on the movie's own
// host of the movie scheme: a movie that wants a web page shown uses a report
// command, so any other address, a link, a redirect or a script's, is
// refused there, and no new window is opened. Frames inside the movie load
// as the movie asks; the bridge is never in them. Its console is printed as
// the engine would print it, without the socket bridge's secret.
#include <QUrl>
#include <QWebEnginePage>

class MoviePage : public QWebEnginePage {
    Q_OBJECT
  public:
    MoviePage(QWebEngineProfile* profile, QObject* parent);

    // The movie's address (its host is the only one the main frame may show);
    // an empty one allows only "about:blank".
    void SetMovie(const QUrl& movieUrl);
    // Whether url is a document of the movie: the movie scheme, its host,
    // and no number of an earlier load (a movie's host is the same at every
    // load of its file, so a document still there from an earlier load is
    // told apart by its address's load number).
    bool IsMovieDocument(const QUrl& url) const;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

  private:
    QString host_;
    QString load_;
};

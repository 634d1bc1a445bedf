#pragma once
// The page of a report window. A report address is built from what the login
// movie sent, over plain http, so the page may be anyone's: it stays on the
// origin it was sent to, opens no window, downloads nothing, gets no
// permission, no full screen and no local file, and its script dialogs are
// answered without being shown (a prompt took a password, a loop of alerts
// left Close dead).
#include <QUrl>
#include <QWebEnginePage>

class ReportPage : public QWebEnginePage {
    Q_OBJECT
  public:
    explicit ReportPage(QObject* parent);

    // Whether the client may send a report window to the address: http or
    // https with a host, or "about:blank". Nothing else is loaded.
    static bool IsReportAddress(const QUrl& url);
    // Loads url (checked by the caller) and makes its origin the only one the
    // page may go to.
    void Go(const QUrl& url);

    // The profile every report page uses: nothing is kept on disk, no
    // download is taken. Apart from the movies' profile, so a report page
    // never shares a process or storage with a movie; its cookies are the
    // site's session, which the movies share (SiteSession).
    static QWebEngineProfile* Profile();

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

  private:
    // Scheme, host and port the page was sent to; empty for about:blank.
    QUrl origin_;
};

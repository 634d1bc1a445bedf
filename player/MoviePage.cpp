#include "player/MoviePage.h"

#include "player/MovieScheme.h"

#include <QWebEngineFullScreenRequest>

MoviePage::MoviePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
}

void MoviePage::SetMovie(const QUrl& movieUrl) {
    host_ = movieUrl.host();
    load_ = moviescheme::LoadOf(movieUrl);
}

bool MoviePage::IsMovieDocument(const QUrl& url) const {
    if (host_.isEmpty() || url.scheme() != QLatin1String(moviescheme::Name) || url.host() != host_)
        return false;
    const QString load = moviescheme::LoadOf(url);
    return load.isEmpty() || load == load_;
}

bool MoviePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame)
        return true;
    if (url.scheme() == u"about" && url.path() == u"blank")
        return true;
    return IsMovieDocument(url);
}

QWebEnginePage* MoviePage::createWindow(WebWindowType) {
    return nullptr;
}

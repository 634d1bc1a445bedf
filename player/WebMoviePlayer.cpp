#include "player/WebMoviePlayer.h"

#include "contracts/InvokeParser.h"
#include "contracts/SwfFile.h"
#include "network/MovieNetwork.h"
#include "network/PageWire.h"
#include "player/MovieBridge.h"
#include "player/MoviePage.h"
#include "player/MovieScheme.h"
#include "player/MovieStage.h"
#include "session/SiteStorage.h"
#include "state/FailureHook.h"
#include "state/GlobalUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <memory>

namespace {
constexpr qsizetype StageProbeBytes = 64 * 1024;
// Larger than any movie the checks accept, so a file is read once at most.
constexpr qsizetype MaxSwfFileBytes = 257 * 1024 * 1024;
constexpr qreal MinZoom = 0.25; // the web engine's own limits
constexpr qreal MaxZoom = 5.0;
} // namespace

WebMoviePlayer::WebMoviePlayer(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

QWebEngineView* WebMoviePlayer::View() {
    // Creating the first web view starts the whole web engine (its helper
    // processes, its profile), which takes about a second; a window that holds
    // a player can be shown before that, and the engine starts with the first
    // movie or the first look at the view.
    EnsureView();
    return view_;
}

void WebMoviePlayer::EnsureView() {
    if (view_ != nullptr)
        return;
    view_ = new QWebEngineView(this);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    page_ = new MoviePage(moviescheme::Profile(), view_);
    page_->setBackgroundColor(Qt::black);
    page_->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);
    page_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page_->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page_->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    page_->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    bridge_ = new MovieBridge(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("orvane"), bridge_);
    // The channel lives in a script world of its own: the page's scripts,
    // the movie's and anything it loads, never see its transport.
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    const std::pair<QString, QWebEngineScript::ScriptWorldId> scripts[] = {
        {MovieBridgeScript(), QWebEngineScript::ApplicationWorld},
        {MovieBootstrapScript(), QWebEngineScript::MainWorld},
    };
    for (const auto& [source, world] : scripts) {
        QWebEngineScript script;
        script.setName(world == QWebEngineScript::MainWorld ? QStringLiteral("orvane-bootstrap")
                                                            : QStringLiteral("orvane-bridge"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(world);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(source);
        page_->scripts().insert(script);
    }

    view_->setPage(page_);
    view_->hide();

    connect(bridge_, &MovieBridge::commandSent, this, &WebMoviePlayer::Dispatch);
    connect(bridge_, &MovieBridge::httpRequested, this, &WebMoviePlayer::Fetch);
    connect(bridge_, &MovieBridge::httpCancelled, this, [this](int id) {
        const auto it = requests_.constFind(id);
        if (it == requests_.constEnd())
            return;
        const MovieNetwork::JobId job = it.value();
        requests_.erase(it);
        if (auto* network = MovieNetwork::Existing())
            network->Cancel(job);
    });
    connect(bridge_, &MovieBridge::callbackAdded, this,
            [this](const QString& name) { callbacks_.insert(name); });
    // A new document starts without callbacks, whatever the old one
    // registered, and gets no answer to the old one's requests.
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        callbacks_.clear();
        CancelRequests();
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!HasMovie())
            return;
        PlaceView();
        emit movieLoaded(ok);
    });
    view_->setGeometry(rect());
}

WebMoviePlayer::~WebMoviePlayer() {
    CancelRequests();
    if (movieUrl_.isValid())
        moviescheme::Forget(movieUrl_);
}

void WebMoviePlayer::SetMovie(const QString& path) {
    moviePath_ = path;
    // A movie that cannot be read leaves the control empty: nothing to show,
    // nothing to send.
    QFile file(path);
    const bool readable = !path.isEmpty() && QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
    Unload(readable ? Blank::Keep : Blank::Show);
    if (!readable)
        return;
    const QByteArray head = file.read(StageProbeBytes);
    swf_ = IsSwfSignature(head);
    if (swf_) {
        // A broken SWF movie is not handed to the runtime: it would show its
        // own error screen, links included. The control stays empty instead.
        const auto info = InspectSwf(head + file.read(MaxSwfFileBytes - head.size()));
        if (!info) {
            Unload(Blank::Show);
            return;
        }
        stage_ = info->stage;
    } else {
        stage_ = ParseStage(head);
    }
    movieUrl_ = moviescheme::Publish(path, swf_ ? moviescheme::MovieKind::Swf : moviescheme::MovieKind::Html);
    state_ = State::Playing;
    EnsureView();
    page_->SetMovie(movieUrl_);
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    PlaceView();
    view_->show();
    page_->load(swf_ ? moviescheme::SwfPageUrl(movieUrl_) : movieUrl_);
}

void WebMoviePlayer::Unload(Blank blank) {
    state_ = State::Empty;
    CancelRequests();
    callbacks_.clear();
    pending_.clear();
    stage_ = QSize();
    frozenFrame_ = QPixmap();
    if (movieUrl_.isValid())
        moviescheme::Forget(movieUrl_);
    movieUrl_ = QUrl();
    update();
    if (view_ == nullptr)
        return;
    view_->hide();
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    page_->SetMovie(QUrl());
    if (blank == Blank::Show)
        page_->setUrl(QUrl(QStringLiteral("about:blank")));
    update();
}

// Without a movie there is nothing to stop or to resume: the view is hidden
// on an empty page, and the next movie starts playing whatever came before.
void WebMoviePlayer::Play() {
    if (state_ != State::Frozen)
        return;
    state_ = State::Playing;
    frozenFrame_ = QPixmap();
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    view_->show();
    update();
}

void WebMoviePlayer::Stop() {
    if (state_ != State::Playing)
        return;
    state_ = State::Frozen;
    // The engine freezes only pages that are not visible, so the view goes
    // away and its last picture stands in for it.
    if (view_->isVisible())
        frozenFrame_ = view_->grab();
    view_->hide();
    page_->setVisible(false);
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    update();
}

void WebMoviePlayer::CallFunction(const QString& xml) {
    if (!HasMovie())
        throw MovieCallError("no movie is loaded");
    const auto call = ParseInvoke(xml);
    if (!call)
        throw MovieCallError("not an invoke request");
    if (!callbacks_.contains(call->name))
        throw MovieCallError("the movie has no function " + call->name.toStdString());
    // Name and arguments travel as JSON data, never as script text.
    const QJsonArray request{call->name, QJsonArray::fromStringList(call->args)};
    const QString json = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    page_->runJavaScript(QStringLiteral("window.__orvaneInvoke.apply(null, %1);").arg(json),
                         QWebEngineScript::MainWorld);
}

void WebMoviePlayer::Dispatch(const QString& command, const QString& args) {
    // Only the movie's own document commands the client.
    if (!HasMovie() || !page_->IsMovieDocument(page_->url()))
        return;
    pending_.emplace_back(command, args);
    if (dispatching_)
        return;
    dispatching_ = true;
    QPointer<WebMoviePlayer> alive(this);
    while (alive && !pending_.empty()) {
        const auto next = std::move(pending_.front());
        pending_.pop_front();
        failurehook::Guard([&] {
            if (OnFSCommand)
                OnFSCommand(next.first, next.second);
        });
    }
    if (alive)
        dispatching_ = false;
}

void WebMoviePlayer::Fetch(int id, const QJsonObject& request) {
    // The rule is the client's to choose, by what the view shows: the SWF
    // page of the movie being played asks under Flash's rules, an HTML
    // movie's own document under the site's. Any other page (a document of
    // an earlier load, a page the movie is not) gets no answer at all, and
    // a new page cancels what the last one asked.
    MovieNetwork::Rule rule;
    if (IsSwf() && page_->url() == moviescheme::SwfPageUrl(movieUrl_))
        rule = MovieNetwork::Rule::Flash;
    else if (HasMovie() && !swf_ && page_->IsMovieDocument(page_->url()))
        rule = MovieNetwork::Rule::Site;
    else
        return;
    QString why;
    auto parsed = pagewire::RequestFromPage(request, &why);
    if (!parsed) {
        MovieAnswer refused;
        refused.outcome = MovieAnswer::Outcome::Refused;
        refused.reason = why;
        bridge_->Answer(id, pagewire::AnswerForPage(refused));
        return;
    }
    MovieNetwork& network = MovieNetwork::Instance();
    network.SetUserAgent(page_->profile()->httpUserAgent().toUtf8());
    QPointer<WebMoviePlayer> self = this;
    // done runs later than Start returns, so the route's id is known by then.
    auto job = std::make_shared<MovieNetwork::JobId>(0);
    *job = network.Start(this, rule, std::move(*parsed), SiteOrigins(),
                         [self, id, job](const MovieAnswer& answer) {
                             if (!self)
                                 return;
                             // A page that used an id twice keeps the newer request's entry.
                             if (self->requests_.value(id) == *job)
                                 self->requests_.remove(id);
                             self->bridge_->Answer(id, pagewire::AnswerForPage(answer));
                         });
    requests_.insert(id, *job);
}

void WebMoviePlayer::CancelRequests() {
    requests_.clear();
    if (auto* network = MovieNetwork::Existing())
        network->CancelAll(this);
}

std::vector<QUrl> WebMoviePlayer::SiteOrigins() const {
    // The site the program chose at its start (the settings' base address),
    // and the server the login movie reported.
    return {QUrl(sitestorage::SiteOrigin()), QUrl(QString::fromStdString(GlobalUnit::HostUrl))};
}

void WebMoviePlayer::PlaceView() {
    if (view_ == nullptr)
        return;
    // The SWF runtime scales its movie itself, filling the bars with the
    // movie's background colour.
    if (!stage_.isValid() || swf_) {
        view_->setGeometry(rect());
        page_->setZoomFactor(1.0);
        return;
    }
    const qreal zoom = std::clamp(
        std::min(qreal(width()) / stage_.width(), qreal(height()) / stage_.height()), MinZoom, MaxZoom);
    const QSize shown(qRound(stage_.width() * zoom), qRound(stage_.height() * zoom));
    view_->setGeometry(QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown));
    page_->setZoomFactor(zoom);
}

void WebMoviePlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceView();
}

void WebMoviePlayer::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (state_ == State::Frozen && !frozenFrame_.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(view_->geometry(), frozenFrame_);
    }
}

#include "app/uLogin.h"

#include "player/WebMoviePlayer.h"
#include "state/FailureHook.h"
#include "state/GlobalUnit.h"
#include "ui/CentreOnScreen.h"
#include "ui/ExePath.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

TFrmLogin* FrmLogin = nullptr;

namespace {
constexpr int ClientWidth = 409;
constexpr int ClientHeight = 300;
constexpr int FirstPaintWaitMs = 250;

std::string ToStored(const QString& text) {
    return text.toUtf8().toStdString();
}
} // namespace

TFrmLogin::TFrmLogin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Orvane"));
    setFixedSize(ClientWidth, ClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    vFlash = new WebMoviePlayer(this);
    layout->addWidget(vFlash);
    vFlash->OnFSCommand = [this](const QString& command, const QString& args) {
        vFlashFSCommand(command, args);
    };
    vFlash->setFocus();
    // The movie fills the window, so the window's own paint never comes: the
    // player's first paint is the window's.
    vFlash->installEventFilter(this);
}

void TFrmLogin::StartMovie() {
    if (movieStarted_)
        return;
    movieStarted_ = true;
    // Runs from the event loop, after the frame that showed the window has
    // reached the screen: the movie's start (the web engine's, the first
    // time) no longer holds the window back.
    QTimer::singleShot(0, this, [this] {
        // A failure here is shown, and the window stays open all the same.
        failurehook::Guard([this] { FormCreate(); });
    });
}

void TFrmLogin::FormCreate() {
    vFlash->SetMovie(ExePath() + QStringLiteral("login.dll"));
    vFlash->Play();
}

void TFrmLogin::vFlashFSCommand(const QString& command, const QString& args) {
    if (command == u"userName") {
        GlobalUnit::UserName = ToStored(args);
        GlobalUnit::LoginOk = true;
        reject();
    } else if (command == u"HOST") {
        GlobalUnit::HostUrl = ToStored(args);
    } else if (command == u"MSG") {
        GlobalUnit::HostMsg = ToStored(args);
    } else if (command == u"onExitApp") {
        GlobalUnit::LoginOk = false;
        reject();
    }
}

void TFrmLogin::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        CentreOnScreen(*this);
    QDialog::showEvent(event);
    // Normally the first paint starts the movie; this covers a window that is
    // shown but never painted (fully covered, say).
    if (!movieStarted_)
        QTimer::singleShot(FirstPaintWaitMs, this, [this] { StartMovie(); });
}

void TFrmLogin::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    StartMovie();
}

bool TFrmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == vFlash && event->type() == QEvent::Paint)
        StartMovie();
    return QDialog::eventFilter(watched, event);
}

void TFrmLogin::keyPressEvent(QKeyEvent* event) {
    // Escape belongs to the movie's fields; it does not throw the user out.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

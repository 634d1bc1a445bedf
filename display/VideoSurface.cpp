#include "display/VideoSurface.h"

#include "common/SteadyClock.h"
#include "contracts/HikPlayMpeg4.h"

#include <QExposeEvent>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace display {
namespace {

// The X11 backing store shares its memory with the server and, before each
// paint that overlaps what it has handed the server since, makes a round
// trip to be sure the server is done reading: two more wake-ups a picture
// (the window's thread and the toolkit's event reader), a third of what the
// picture costs at small sizes. Painting each picture in the next of several
// bands of a taller store, and showing it from there, makes that round trip
// once every few pictures. Only where the scale is whole: at a fractional
// one the bands' edges could round to different device pixels in the paint
// and in the flush. Other platforms hand their whole buffer on, which a
// taller store would make a taller window.
constexpr int XcbBands = 4;
// How long a hiding window waits at most for the compositor's answer to its
// last picture.
constexpr int QuiesceLimitMs = 250;
// How long after the library last said "wait to be told" the window looks
// once more by itself.
constexpr int LookAgainMs = 1000;
// How much of a frozen picture still shows through its mark (of 255).
constexpr int FrozenDimAlpha = 150;

QFont ConnectFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(8);
    return font;
}

QString ConnectText() {
    return QStringLiteral("Connect ...");
}

} // namespace

VideoSurface::VideoSurface() : store_(std::make_unique<QBackingStore>(this)) {
    setSurfaceType(QSurface::RasterSurface);
    // A picture is due to the millisecond; a coarse timer could fire up to
    // a twentieth of its wait late.
    showTimer_.setSingleShot(true);
    showTimer_.setTimerType(Qt::PreciseTimer);
    connect(&showTimer_, &QTimer::timeout, this, &VideoSurface::ShowDue);
    // Never early: the mark says that no picture came for that long.
    frozenCheck_.setSingleShot(true);
    frozenCheck_.setTimerType(Qt::PreciseTimer);
    connect(&frozenCheck_, &QTimer::timeout, this, &VideoSurface::CheckFrozen);
    behindCheck_.setSingleShot(true);
    behindCheck_.setTimerType(Qt::PreciseTimer);
    connect(&behindCheck_, &QTimer::timeout, this, &VideoSurface::CheckBehind);
    quiesceLimit_.setSingleShot(true);
    connect(&quiesceLimit_, &QTimer::timeout, this, [this] {
        if (quiescing_)
            FinishQuiesce();
    });
    // Clicks go to whatever lies under the picture: the movie's zones keep
    // their right clicks.
    setFlag(Qt::WindowTransparentForInput);
    // The window's id is made here once and kept as the library's key: on
    // some platforms the id is only a number of the toolkit's own, and the
    // library never needs more than a key.
    handle_ = static_cast<unsigned long>(winId());
    const HikDisplaySink sink{this, &VideoSurface::BeginPicture, &VideoSurface::EndPicture,
                              &VideoSurface::Clear, &VideoSurface::PictureDue};
    Hik_PlayM4_SetDisplaySink(handle_, &sink);
}

VideoSurface::~VideoSurface() {
    Hik_PlayM4_SetDisplaySink(handle_, nullptr);
}

unsigned char* VideoSurface::BeginPicture(void* context, int* width, int* height, int* stride) {
    return static_cast<VideoSurface*>(context)->exchange_.Begin(width, height, stride);
}

void VideoSurface::EndPicture(void* context, int drawn, int64_t behindUs) {
    // Within ShowDue, which paints the picture next.
    static_cast<VideoSurface*>(context)->exchange_.End(drawn != 0, behindUs);
}

void VideoSurface::Clear(void* context) {
    auto* self = static_cast<VideoSurface*>(context);
    self->exchange_.Clear();
    // The mark and its timer belong to the window's thread.
    QMetaObject::invokeMethod(
        self, [self] { self->Cleared(); }, Qt::QueuedConnection);
}

void VideoSurface::Cleared() {
    frozenCheck_.stop();
    frozen_ = false;
    behindCheck_.stop();
    lagMark_.Reset();
    Present();
}

void VideoSurface::FollowPicture() {
    const int64_t now = common::SteadyMicroseconds();
    lastPictureUs_ = now;
    // A picture that ends a freeze still far behind keeps the panel marked.
    lagMark_.Picture(now, exchange_.NewestBehindUs(), frozen_);
    frozen_ = false;
    if (!frozenCheck_.isActive())
        frozenCheck_.start(FrozenAfterMs);
    PlanBehindCheck();
}

void VideoSurface::PlanBehindCheck() {
    const int64_t dueUs = lagMark_.DueAtUs();
    if (dueUs < 0) {
        behindCheck_.stop();
        return;
    }
    // Never early: a look before the moment finds nothing to mark and
    // plans itself again.
    if (!behindCheck_.isActive()) {
        const int64_t waitUs = std::max<int64_t>(0, dueUs - common::SteadyMicroseconds());
        behindCheck_.start(static_cast<int>((waitUs + 999) / 1000));
    }
}

void VideoSurface::CheckBehind() {
    if (!exchange_.HasPicture())
        return;
    lagMark_.Look(common::SteadyMicroseconds());
    if (lagMark_.Marked())
        Present();
    else
        PlanBehindCheck();
}

void VideoSurface::CheckFrozen() {
    if (!exchange_.HasPicture())
        return;
    const int64_t sinceUs = common::SteadyMicroseconds() - lastPictureUs_;
    const int64_t leftUs = int64_t{FrozenAfterMs} * 1000 - sinceUs;
    if (leftUs > 0) {
        frozenCheck_.start(static_cast<int>((leftUs + 999) / 1000));
        return;
    }
    if (!frozen_) {
        frozen_ = true;
        Present();
    }
}

void VideoSurface::PictureDue(void* context, int64_t delayUs) {
    auto* self = static_cast<VideoSurface*>(context);
    const int64_t dueUs = common::SteadyMicroseconds() + delayUs;
    // Queued to this window's thread; dropped by the toolkit if the window
    // goes first (its destructor unregisters the sink, which waits for this
    // call to end).
    QMetaObject::invokeMethod(
        self, [self, dueUs] { self->ShowAt(dueUs); }, Qt::QueuedConnection);
}

void VideoSurface::ShowAt(int64_t dueUs) {
    lookedAgain_ = false;
    const int64_t waitUs = dueUs - common::SteadyMicroseconds();
    if (waitUs <= 0) {
        ShowDue();
        return;
    }
    // Never early: a picture asked for before its moment would cost a second
    // wake-up.
    showTimer_.start(static_cast<int>((waitUs + 999) / 1000));
}

void VideoSurface::ShowDue() {
    showTimer_.stop();
    int drawn = 0;
    const int64_t nextUs = Hik_PlayM4_ShowDue(handle_, &drawn);
    // Painted in the same wake-up that filled the buffer: a paint requested
    // through update() would go round the event loop twice more (the
    // request, then its timer), which at 25 pictures a second cost more than
    // the picture's own copy.
    if (drawn != 0) {
        // The marks follow the new picture, painted just below.
        FollowPicture();
        Present();
    }
    // Through the timer even when the next picture is due at once: several
    // due together are shown one an event-loop turn, not in one long call.
    if (nextUs >= 0) {
        showTimer_.start(static_cast<int>((nextUs + 999) / 1000));
        lookedAgain_ = false;
    } else if (!lookedAgain_) {
        // The library tells the window of the next picture itself. One more
        // look a while later costs a wake-up a pause in the stream, and a
        // picture the window was somehow never told of then stalls the panel
        // for that long, not for good.
        showTimer_.start(LookAgainMs);
        lookedAgain_ = true;
    }
}

void VideoSurface::FollowSize() {
    const qreal ratio = devicePixelRatio();
    exchange_.SetTargetSize(static_cast<int>(std::lround(width() * ratio)),
                            static_cast<int>(std::lround(height() * ratio)));
}

bool VideoSurface::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) {
        // While quiescing, the update comes once the compositor has answered
        // the last picture: the window may go now.
        if (quiescing_)
            FinishQuiesce();
        else
            Present();
        return true;
    }
    return QWindow::event(event);
}

bool VideoSurface::OnWayland() {
    static const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return wayland;
}

void VideoSurface::Quiesce(std::function<void()> then) {
    quiesced_ = std::move(then);
    quiescing_ = true;
    // On Wayland each picture shown asks the compositor to say when it has
    // taken it, and the toolkit's event thread handles that answer. The
    // toolkit of this platform's release (6.4) lets go of an answer still
    // awaited, when the window hides, without the lock that thread takes,
    // and the two can free it twice: the program aborts. The update asked
    // for here comes only once no answer is awaited.
    if (!OnWayland() || !isExposed()) {
        FinishQuiesce();
        return;
    }
    requestUpdate();
    // A compositor that stops answering (a hidden parent gets no answers)
    // must not keep the window up.
    quiesceLimit_.start(QuiesceLimitMs);
}

void VideoSurface::Resume() {
    if (!quiescing_)
        return;
    quiesceLimit_.stop();
    quiescing_ = false;
    quiesced_ = nullptr;
    Present();
}

void VideoSurface::FinishQuiesce() {
    quiesceLimit_.stop();
    quiescing_ = false;
    if (auto then = std::exchange(quiesced_, nullptr))
        then();
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
    FollowSize();
    QWindow::resizeEvent(event);
    Present();
}

void VideoSurface::exposeEvent(QExposeEvent* event) {
    // The screen's scale may have changed with the window's screen; and a
    // paint asked for while the window was hidden never came.
    FollowSize();
    exchange_.Forget();
    QWindow::exposeEvent(event);
    Present();
}

int VideoSurface::Bands() const {
    static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    const qreal ratio = devicePixelRatio();
    return xcb && ratio == std::floor(ratio) ? XcbBands : 1;
}

void VideoSurface::Present() {
    const bool behind = lagMark_.Marked();
    marks_.store((frozen_ ? FrozenMark : 0) | (behind ? BehindMark : 0), std::memory_order_relaxed);
    if (!isExposed() || quiescing_)
        return;
    const QRect area(QPoint(), size());
    const int bands = Bands();
    const QSize storeSize(area.width(), area.height() * bands);
    if (store_->size() != storeSize)
        store_->resize(storeSize);
    band_ = bands > 1 ? (band_ + 1) % bands : 0;
    const QRect target = area.translated(0, band_ * area.height());
    store_->beginPaint(target);
    QPainter painter(store_->paintDevice());
    exchange_.Paint([&](const PictureExchange::Picture& picture) {
        if (!picture) {
            painter.fillRect(target, Qt::black);
            painter.setFont(ConnectFont());
            painter.setPen(QColor(0x80, 0x00, 0x00));
            painter.drawText(target, Qt::AlignCenter, ConnectText());
            return;
        }
        const QImage image(picture.bits, picture.width, picture.height, picture.stride, QImage::Format_RGB32);
        // At the window's size in device pixels this is a plain copy; only
        // the pictures made before a resize are scaled here, until the next.
        const QSize devicePixels = (QSizeF(area.size()) * devicePixelRatio()).toSize();
        if (image.size() != devicePixels)
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
        if (frozen_ || behind) {
            // Dimmed, with the face of a panel that waits for its stream:
            // in light grey, which reads over any picture. A lagging
            // picture is no nearer the table than a frozen one, so it
            // looks the same.
            painter.fillRect(target, QColor(0, 0, 0, FrozenDimAlpha));
            painter.setFont(ConnectFont());
            painter.setPen(QColor(0xe0, 0xe0, 0xe0));
            painter.drawText(target, Qt::AlignCenter, ConnectText());
        }
    });
    painter.end();
    store_->endPaint();
    store_->flush(area, this, target.topLeft());
}

} // namespace display

#pragma once
// The size a movie declares for itself with <meta name="stage" content="WxH">.
#include <QByteArray>
#include <QSize>

// The declared stage, or an invalid size when the document declares none (or
// nonsense: zero, negative or absurdly large sizes count as none).
QSize ParseStage(const QByteArray& html);

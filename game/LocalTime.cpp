#include "game/LocalTime.h"

#include <QLocale>
#include <QTime>

namespace LocalTime {

std::string LongTimeText() {
    return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
}

} // namespace LocalTime

#pragma once
// AppEvents1: the application-wide hook of the game window. Every right-button
// press (the second press of a double click included), on any window of the
// application, is taken out of the event stream and handed on as a press at
// the cursor's current position.
#include <QObject>
#include <QPoint>
#include <functional>

class TAppEvents : public QObject {
    Q_OBJECT
  public:
    // onRightPress gets the cursor's screen position at the moment the press
    // is handled. Installs itself on the application; removed when destroyed.
    TAppEvents(QObject* parent, std::function<void(QPoint)> onRightPress);
    ~TAppEvents() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(QPoint)> onRightPress_;
};

#pragma once
// The application object. A failure that escapes an event handler ends that
// handler only: it is handed to the FailureHook instead of unwinding into Qt.
#include <QApplication>

class OrvaneApplication : public QApplication {
    Q_OBJECT
  public:
    OrvaneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The text shown for a failure: its own message, or a generic one.
QString FailureText(std::exception_ptr failure);

// Shows a failure in the toolkit's standard error box, captioned with the
// application title. The hook in force while the login window is open.
void ShowStandardErrorBox(std::exception_ptr failure);

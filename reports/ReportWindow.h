#pragma once
// What the two report windows share: a borderless modal window with a web
// browser, a Print and a Close button, which Enter and Escape leave alone.
#include <QDialog>

class ReportBrowser;
class QPushButton;

class ReportWindow : public QDialog {
    Q_OBJECT
  public:
    // Centres the window over its parent's window, or over the screen when it
    // has none, and shows it modally. While the window is already shown, a
    // further request only returns (with the cancel result).
    int exec() override;

  public slots:
    // Has the browser print its current page.
    void BtnPrintClick();
    // Ends the modal display with the cancel result and hides the window.
    void BtnCloseClick();

  protected:
    ReportWindow(const QString& title, const QSize& clientSize, QWidget* parent);

    // Neither button is a default: the browser gets Enter and Escape, and what
    // it does not use stops here.
    void keyPressEvent(QKeyEvent* event) override;

    // Makes a button with the window's conventions and wires it to a handler.
    QPushButton* MakeButton(const QString& caption, QWidget* parent, const QRect& geometry,
                            void (ReportWindow::*handler)());

    ReportBrowser* browser_ = nullptr;

  private:
    void CentreOverOwner();
};

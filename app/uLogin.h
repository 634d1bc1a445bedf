#pragma once
// The login window: its whole content is the login movie, whose commands land
// in GlobalUnit.
#include <QDialog>
#include <QString>

class WebMoviePlayer;

class TFrmLogin : public QDialog {
    Q_OBJECT
  public:
    explicit TFrmLogin(QWidget* parent = nullptr);

    WebMoviePlayer* vFlash = nullptr;

    void vFlashFSCommand(const QString& command, const QString& args);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The movie starts once the window is on screen, so that the window
    // appears without waiting for the web engine.
    void StartMovie();
    void FormCreate();

    bool movieStarted_ = false;
};

// Valid only while the login runs.
extern TFrmLogin* FrmLogin;

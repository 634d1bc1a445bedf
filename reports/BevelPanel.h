#pragma once
// A panel in the button-face colour with up to two one-pixel bevels, the outer
// one drawn first along the edge and the inner one just inside it.
#include <QWidget>

class BevelPanel : public QWidget {
    Q_OBJECT
  public:
    enum class Bevel { None, Lowered, Raised };

    BevelPanel(Bevel outer, Bevel inner, QWidget* parent);

    // Pixels taken by the bevels on each side.
    int BevelWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Bevel outer_;
    Bevel inner_;
};

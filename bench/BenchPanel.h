#pragma once
// The video panel for the pipeline benchmark: a plain X window of the game
// window's default panel size, shown and hidden as PnlVideo1 is.
#include "video/IVideoPanel.h"

#include <X11/Xlib.h>

#include <memory>

namespace bench {

class BenchPanel final : public uMain::IVideoPanel {
  public:
    // Throws std::runtime_error when there is no display.
    BenchPanel(int width, int height);
    ~BenchPanel() override;
    BenchPanel(const BenchPanel&) = delete;
    BenchPanel& operator=(const BenchPanel&) = delete;

    unsigned long WindowId() override { return window_; }
    void Show() override;
    void Hide() override;
    void Repaint() override;

  private:
    struct DisplayCloser {
        void operator()(Display* d) const { XCloseDisplay(d); }
    };
    std::unique_ptr<Display, DisplayCloser> display_;
    Window window_ = 0;
};

} // namespace bench

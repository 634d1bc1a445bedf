#pragma once
// A video panel for programs that drive the pipeline without the game window
// (the benchmark, the soak): a top-level video surface of a given size, shown
// and hidden as PnlVideo1 is. Such a program runs the pipeline on a thread of
// its own while the toolkit's thread paints, so the panel's operations are
// carried over to that thread and waited for.
#include "video/IVideoPanel.h"

#include <cstdint>
#include <memory>

namespace display {
class VideoSurface;
}

namespace testsupport {

class SurfacePanel final : public uMain::IVideoPanel {
  public:
    // On the toolkit's thread.
    SurfacePanel(int width, int height);
    ~SurfacePanel() override;
    SurfacePanel(const SurfacePanel&) = delete;
    SurfacePanel& operator=(const SurfacePanel&) = delete;

    unsigned long WindowId() override;
    void Show() override;
    void Hide() override;
    void Repaint() override;
    // Pictures that reached the screen.
    uint64_t PicturesShown() const;
    // The marks over the picture on show (display::VideoSurface::Marks).
    int Marks() const;

  private:
    std::unique_ptr<display::VideoSurface> surface_;
};

} // namespace testsupport

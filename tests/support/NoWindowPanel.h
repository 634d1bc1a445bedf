#pragma once
// A video panel with no window: the decoder library decodes and draws nothing.
#include "video/IVideoPanel.h"

namespace testsupport {

class NoWindowPanel : public uMain::IVideoPanel {
  public:
    unsigned long WindowId() override { return 0; }
    void Show() override {}
    void Hide() override {}
    void Repaint() override {}
};

} // namespace testsupport

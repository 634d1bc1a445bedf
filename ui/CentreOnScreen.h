#pragma once
class QWidget;

// Places a top-level window, frame included, in the middle of its screen (the
// primary screen when it has none yet).
void CentreOnScreen(QWidget& window);

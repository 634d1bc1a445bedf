#pragma once
// How the web engine draws, decided before the application object exists:
// with GL where the machine has a GPU device, in software where it has none
// (there, without a usable GL driver the engine crashes and native child
// widgets over a web view are never painted). The toolkit's own variables,
// when set, decide instead: that is how a test, or a player whose graphics
// the device check misses, takes the GL path on a machine without a GPU
// device (QT_QUICK_BACKEND=rhi, and on X11 QT_XCB_GL_INTEGRATION=xcb_glx).
#include <QByteArray>
#include <QString>

struct DrawingChoice {
    // Values to put into the environment; empty: leave the variable as it is.
    QByteArray quickBackend;
    QByteArray xcbGlIntegration;
};

// The choice for a machine with or without a GPU device, given the toolkit's
// variables as the environment holds them (empty when unset).
DrawingChoice ChooseDrawing(bool hasGpuDevice, const QByteArray& quickBackend,
                            const QByteArray& xcbGlIntegration);

// Whether the folder of render nodes (normally /dev/dri) holds one.
bool HasGpuDevice(const QString& renderNodeDir);

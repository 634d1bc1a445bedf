#include "app/DrawingChoice.h"

#include <QDir>

DrawingChoice ChooseDrawing(bool hasGpuDevice, const QByteArray& quickBackend,
                            const QByteArray& xcbGlIntegration) {
    DrawingChoice choice;
    if (hasGpuDevice)
        return choice;
    if (quickBackend.isEmpty())
        choice.quickBackend = "software";
    // Everything is drawn in software then, and the system's software GL
    // driver would be loaded only to go unused: without it the program
    // starts about 0.2 s sooner and takes about 25 MiB less. A GL path asked
    // for by the toolkit's backend variable keeps the driver.
    const QByteArray backend = quickBackend.isEmpty() ? choice.quickBackend : quickBackend;
    if (xcbGlIntegration.isEmpty() && backend == "software")
        choice.xcbGlIntegration = "none";
    return choice;
}

bool HasGpuDevice(const QString& renderNodeDir) {
    return !QDir(renderNodeDir).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

// The installer's images, drawn rather than shipped: the step dots, the check mark and the error sign.
#pragma once

#include <QPixmap>
#include <QString>

// "DotBlue", "DotGray", "checkmark" or "Installer_Error" at size x size device-independent pixels;
// a null pixmap for any other name.
QPixmap InstallerImage(const QString& name, int size);

// The usage and the texts of starts that cannot go on.
#include "app/program/UsageText.h"

#include <QCoreApplication>

namespace {

QString Translate(const char* text)
{
    // Also said before the application object exists, or after it is gone.
    return QCoreApplication::translate("QObject", text);
}

} // namespace

QString UsageText()
{
    return Translate("Usage: TolvanApp IMAGE|-f:IMAGE|FOLDER ...\n"
                     "         the editor on the images; OK writes over them\n"
                     "       TolvanApp -no-ui IMAGE|-f:IMAGE|FOLDER ... [-s:OUTPUT ...]\n"
                     "         the windowless batch\n"
                     "An image is a JPEG or TIFF file (-f: names a file, never a folder); a folder gives its JPEG files.");
}

QString NothingToOpenText()
{
    return Translate("Give TolvanApp one or more JPEG or TIFF files or folders to open.");
}

QString NoDisplayText()
{
    return Translate("TolvanApp: the editor needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY); "
                     "TolvanApp -no-ui renders without one.");
}

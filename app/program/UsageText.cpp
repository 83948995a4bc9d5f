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
    // Each sentence on a line of its own: the usage box wraps a line wider than itself, so a break
    // inside a sentence would show there as a ragged short line.
    return Translate("Usage: TolvanApp IMAGE|-f:IMAGE|FOLDER ...\n"
                     "         the editor on the images; OK writes over them\n"
                     "       TolvanApp -no-ui IMAGE|-f:IMAGE|FOLDER ... [-s:OUTPUT ...]\n"
                     "         the windowless batch\n"
                     "       TolvanApp --help\n"
                     "An image is a JPEG or TIFF file (-f: names a file, never a folder); a folder gives its JPEG files.\n"
                     "The batch renders at the editor's last used setting, the one its OK last accepted.\n"
                     "Before any OK it uses the installed Factory Default, else each image's own size.\n"
                     "Its first line names the setting it uses.\n"
                     "To choose a size from a terminal, open the editor on a copy of one image (ssh -X from afar).\n"
                     "Set the size there and press OK, which enlarges that copy.\n"
                     "Or write a setting document into \"FilterDialog/Tolvan/last used\" of ~/.config/Quorvane/tolvan3.conf.\n"
                     "samples/tolvan3.conf holds one.");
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

QString DisplayUnreachableText(const QString& displays)
{
    return Translate("TolvanApp: the editor needs a display, and %1; "
                     "TolvanApp -no-ui renders without one.")
        .arg(displays);
}

QString UnknownOptionText(const QString& option)
{
    return Translate("Unknown option '%1' (a file of that name is given as -f:%1 or ./%1).").arg(option);
}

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
                     "       TolvanApp --help\n"
                     "An image is a JPEG or TIFF file (-f: names a file, never a folder); a folder gives its JPEG files.\n"
                     "The batch renders at the editor's last used setting, the one its OK last accepted (before\n"
                     "any, the installed Factory Default, else each image's own size); its first line names it.\n"
                     "To choose a size from a terminal: open the editor on a copy of one image (over ssh: ssh -X),\n"
                     "set the size and press OK, which enlarges that copy; or write a setting document into\n"
                     "\"FilterDialog/Tolvan/last used\" of ~/.config/Quorvane/tolvan3.conf, as samples/tolvan3.conf does.");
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

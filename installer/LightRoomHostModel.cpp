// The Lightroom host and its external-editor preset text.
#include "installer/LightRoomHostModel.h"

#include "installer/InstallerStrings.h"
#include "installer/PlugInFilesModel.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

// A Lua string literal of text: quotes, backslashes and control characters escaped.
QString LuaString(const QString& text)
{
    // The text is handled as UTF-8 bytes. Those of a multi-byte character are 0x80 or above, match
    // no escape case and pass through unchanged.
    QByteArray literal("\"");
    for (const char byte : text.toUtf8()) {
        // Where char is signed, such a byte would be negative and count as below 0x20; the
        // unsigned copy prevents that.
        const unsigned char code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            literal += '\\';
            literal += byte;
        } else if (byte == '\n') {
            literal += "\\n";
        } else if (code < 0x20 || code == 0x7f) {
            // Lua takes up to three decimal digits after a backslash. A tab is padded to \009, so
            // a digit that follows it in the text is not read as part of the escape.
            literal += '\\' + QByteArray::number(code).rightJustified(3, '0');
        } else {
            literal += byte;
        }
    }
    literal += '"';
    return QString::fromUtf8(literal);
}

} // namespace

LightRoomHostModel::LightRoomHostModel(const QString& hostName)
    : installed(QFileInfo(PlugInFilesModel().lightRoomPresetDir()).isDir())
    , host_name(hostName)
{
    selected = true;
}

QString LightRoomHostModel::templateFileTextWithAppName(const QString& appName)
{
    const QString product = InstallerStrings::ProductName();
    const QString applicationPath
        = QDir::cleanPath(PlugInFilesModel().standAloneAppsInstallPath() + QLatin1Char('/') + appName);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Each arg() call fills only its own line, so a "%1" inside the product name or path is never
    // taken for a placeholder. LuaString adds the quotes, which is why the placeholders stand
    // bare.
    return QStringLiteral("s = {\n") + QStringLiteral("\tid = %1,\n").arg(LuaString(id))
        + QStringLiteral("\tinternalName = %1,\n").arg(LuaString(product))
        + QStringLiteral("\ttitle = %1,\n").arg(LuaString(product))
        + QStringLiteral("\ttype = \"ExternalEditor\",\n") + QStringLiteral("\tvalue = {\n")
        + QStringLiteral("\t\teditorFormat = \"TIFF_None_16_ProPhotoRGB\",\n")
        + QStringLiteral("\t\teditorResolution = 240,\n")
        + QStringLiteral("\t\teditorApplication = %1,\n").arg(LuaString(applicationPath))
        + QStringLiteral("\t},\n") + QStringLiteral("\tversion = 0,\n") + QStringLiteral("}\n");
}

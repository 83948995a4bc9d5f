// Names of the temporary files of a render-and-upload run.
#include "app/UploadFileNames.h"

#include <QFileInfo>

QString UploadFileName(const QString& folder, const QString& sourcePath, bool keepExtension)
{
    if (folder.isEmpty())
        return QString();
    const QString name = QFileInfo(sourcePath).fileName();
    const int firstDot = name.indexOf(QLatin1Char('.'));
    QString base = firstDot < 0 ? name : name.left(firstDot);
    if (base.isEmpty())
        base = QStringLiteral("image");
    const QString extension
        = keepExtension ? (firstDot < 0 ? QString() : name.mid(firstDot)) : QStringLiteral(".jpg");
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');

    // Names already taken are files of this run still waiting for their upload.
    for (int number = 1;; ++number) {
        const QString candidate
            = prefix + base + (number == 1 ? QString() : QString::number(number)) + extension;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

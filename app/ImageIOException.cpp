// Texts of image file failures.
#include "app/ImageIOException.h"

#include <QCoreApplication>

ImageIOException::ImageIOException(const QString& message, const QString& detail)
    : text(message)
    , diagnostic(detail)
    , utf8(message.toStdString())
{
}

ImageIOException::ImageIOException(int code, const QString& detail)
    : text(MessageForCode(code, QString()))
    , diagnostic(detail)
    , errorCode(code)
    , utf8(text.toStdString())
{
}

QString ImageIOException::MessageForCode(int code, const QString& detail)
{
    switch (code) {
    case kUnsupportedFormat:
        return QCoreApplication::translate("ImageIO", "Unsupported image format.");
    case kWriteFailed:
        return QCoreApplication::translate(
            "ImageIO", "Unable to write image. Please make sure it is not open in another application. %1")
            .arg(detail);
    default:
        return QCoreApplication::translate("ImageIO", "General ImageIO error.");
    }
}

ImageIOException ImageIOException::CannotOpen(const QString& detail)
{
    return ImageIOException(
        QCoreApplication::translate("ImageIO", "Please check the filename and permissions."), detail);
}

ImageIOException ImageIOException::CannotReadProperties(const QString& detail)
{
    return ImageIOException(
        QCoreApplication::translate("ImageIO", "Error reading image properties."), detail);
}

ImageIOException ImageIOException::CannotDecode(const QString& detail)
{
    return ImageIOException(
        QCoreApplication::translate("ImageIO", "Error loading image (CreateCGImageFromFile)."), detail);
}

ImageIOException ImageIOException::UnsupportedBitDepth(int bitsPerSample)
{
    return ImageIOException(QCoreApplication::translate("ImageIO", "Unsupported bit depth: %1 bits per pixel")
                                .arg(bitsPerSample));
}

ImageIOException ImageIOException::TooLarge(uint64_t width, uint64_t height)
{
    return ImageIOException(
        QCoreApplication::translate("ImageIO", "The image is too large to load (%1 x %2 pixels).")
            .arg(width)
            .arg(height));
}

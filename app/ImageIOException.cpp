// Texts of image file failures.
#include "app/ImageIOException.h"

#include <QCoreApplication>

namespace {

// A library's or the system's reason as part of a sentence: the first letter in lower case when
// it starts an ordinary word ("Premature end of JPEG file" but "TIFFReadDirectory: ..."), no
// full stop at the end.
QString InnerReason(const QString& reason)
{
    // Trimming comes first, so that a line break or space after the final full stop does not hide
    // it from the loop below.
    QString text = reason.trimmed();
    // A reason made only of full stops ends up empty, which the callers treat as no reason given.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // The second letter decides: "Permission denied" becomes "permission denied", while
    // "TIFFReadDirectory" keeps its capital because an upper-case "I" follows.
    if (text.size() >= 2 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}

// The reason as a sentence of its own: capitalised, with a full stop.
QString SentenceReason(const QString& reason)
{
    // Going through InnerReason first means the sentence ends in exactly one full stop, whether or
    // not the reason brought its own.
    QString text = InnerReason(reason);
    // Empty stays empty rather than becoming a lone full stop, and text[0] below needs at least
    // one character.
    if (text.isEmpty())
        return text;
    text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

QString Damaged(const QString& detail)
{
    const QString reason = InnerReason(detail);
    // Without this case an empty reason would leave a bare "()" in the message.
    if (reason.isEmpty())
        return QCoreApplication::translate("ImageIO", "The file is damaged or incomplete.");
    return QCoreApplication::translate("ImageIO", "The file is damaged or incomplete (%1).").arg(reason);
}

} // namespace

ImageIOException::ImageIOException(const QString& message, const QString& detail)
    : text(message)
    , diagnostic(detail)
    , utf8(message.toStdString())
{
}

// utf8 is built from the member text, not from a parameter, so text has to be declared before utf8
// in the class: members are initialised in declaration order.
ImageIOException::ImageIOException(int code, const QString& detail)
    : text(MessageForCode(code, detail))
    , diagnostic(detail)
    , errorCode(code)
    , utf8(text.toStdString())
{
}

// Only a failed write puts detail into the text; for the other codes it stays in diagnostic alone.
QString ImageIOException::MessageForCode(int code, const QString& detail)
{
    switch (code) {
    case kUnsupportedFormat:
        return QCoreApplication::translate("ImageIO", "Unsupported image format.");
    case kWriteFailed:
        // The system's or the encoder's reason ("Permission denied", "No space left on device").
        if (!InnerReason(detail).isEmpty())
            return SentenceReason(detail);
        return QCoreApplication::translate("ImageIO", "Unable to write image.");
    default:
        return QCoreApplication::translate("ImageIO", "General ImageIO error.");
    }
}

// "Permission denied" gives "Permission denied. Please check the filename and permissions.";
// without a reason only the advice remains.
ImageIOException ImageIOException::CannotOpen(const QString& detail)
{
    const QString check = QCoreApplication::translate("ImageIO", "Please check the filename and permissions.");
    const QString reason = SentenceReason(detail);
    return ImageIOException(reason.isEmpty() ? check : reason + QLatin1Char(' ') + check, detail);
}

ImageIOException ImageIOException::CannotReadProperties(const QString& detail)
{
    // Tested after InnerReason, so a detail of blanks or full stops also gets the general message.
    if (InnerReason(detail).isEmpty())
        return ImageIOException(QCoreApplication::translate("ImageIO", "Error reading image properties."), detail);
    return ImageIOException(Damaged(detail), detail);
}

ImageIOException ImageIOException::CannotDecode(const QString& detail)
{
    return ImageIOException(Damaged(detail), detail);
}

ImageIOException ImageIOException::EmptyFile()
{
    return ImageIOException(QCoreApplication::translate("ImageIO", "The file is empty."), QStringLiteral("empty file"));
}

ImageIOException ImageIOException::NotAnImage(const QString& fileName)
{
    return ImageIOException(QCoreApplication::translate("ImageIO", "'%1' is not a JPEG or TIFF image.").arg(fileName),
        QStringLiteral("not a JPEG or TIFF file"));
}

ImageIOException ImageIOException::UnsupportedBitDepth(int bitsPerSample)
{
    return ImageIOException(QCoreApplication::translate("ImageIO", "Unsupported bit depth: %1 bits per pixel")
                                .arg(bitsPerSample));
}

ImageIOException ImageIOException::NotRgb(const QString& kind, const QString& detail)
{
    ImageIOException error(kUnsupportedFormat, detail);
    error.text = QCoreApplication::translate("ImageIO", "The image is %1; only RGB photographs can be enlarged.").arg(kind);
    // The constructor filled utf8 from the code's general message, so it must be rebuilt whenever
    // text is replaced.
    error.utf8 = error.text.toStdString();
    return error;
}

ImageIOException ImageIOException::UnsupportedJpegDepth(int bitsPerSample)
{
    ImageIOException error(kUnsupportedFormat, QString());
    error.text = QCoreApplication::translate(
        "ImageIO", "The image is a %1-bit JPEG; only 8-bit JPEG photographs can be read.")
                     .arg(bitsPerSample);
    error.utf8 = error.text.toStdString();
    return error;
}

// The words are taken as they stand, without SentenceReason, so Save reports a refusal just as
// AtomicFile phrased it.
ImageIOException ImageIOException::Refused(const QString& words)
{
    ImageIOException refused(words);
    // The message constructor takes no code, so the write failure code is set afterwards.
    refused.errorCode = kWriteFailed;
    refused.refusal = true;
    return refused;
}

ImageIOException ImageIOException::TooLarge(uint64_t width, uint64_t height)
{
    // Each arg call fills the lowest-numbered marker left, so width has to come before height.
    return ImageIOException(
        QCoreApplication::translate("ImageIO", "The image is too large to load (%1 x %2 pixels).")
            .arg(width)
            .arg(height));
}

// Preview failure texts.
#include "app/PreviewErrorException.h"

#include "base/QVResult.h"

#include <QCoreApplication>

namespace {

// Gives a preview failure its text, looked up from the result code or supplied by the caller, and
// stores a UTF-8 copy so that what() can return a pointer without converting anything. Both
// factories word their text and go through the second constructor.
QString MessageFor(int code)
{
    switch (code) {
    case QVResult::kOutOfMemory:
        return QCoreApplication::translate(
            "QObject", "The filter ran out of available memory while rendering the preview image.");
    case QVResult::kFailed:
        return QCoreApplication::translate("QObject",
            "A general error occurred during previewing.  Restarting the application may fix the problem.");
    default:
        return QString();
    }
}

// Registers the type during static initialisation, as queued signals carrying it need.
const int kMetaTypeId = qRegisterMetaType<PreviewErrorException>();

} // namespace

PreviewErrorException::PreviewErrorException(int resultCode)
    : code(resultCode)
    , message(MessageFor(resultCode))
    , utf8(message.toUtf8())
{
    (void)kMetaTypeId;
}

// Members initialise in declaration order, so utf8 must stay declared after the message it
// converts.
PreviewErrorException::PreviewErrorException(int resultCode, const QString& text)
    : code(resultCode)
    , message(text)
    , utf8(message.toUtf8())
{
}

PreviewErrorException PreviewErrorException::OutOfMemory(const QString& doing, int width, int height)
{
    return PreviewErrorException(-108,
        QCoreApplication::translate("QObject", "Preview: out of memory %1 %2 x %3 pixels.")
            .arg(doing)
            .arg(width)
            .arg(height));
}

PreviewErrorException PreviewErrorException::Failure(const QString& cause)
{
    QString text = cause.trimmed();
    // "disk full" gains a full stop, while "disk full." does not get a second.
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return PreviewErrorException(-1, QCoreApplication::translate("QObject", "Preview: %1").arg(text));
}

PreviewErrorException::~PreviewErrorException() = default;

const char* PreviewErrorException::what() const noexcept
{
    return utf8.constData();
}

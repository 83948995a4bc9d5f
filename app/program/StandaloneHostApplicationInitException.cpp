// The start step's own failure.
#include "app/program/StandaloneHostApplicationInitException.h"

// Holds the UTF-8 bytes beside the text, so the pointer from what() lasts as long as the
// exception.
StandaloneHostApplicationInitException::StandaloneHostApplicationInitException(const QString& message)
    : text(message)
    , utf8(message.toUtf8())
{
}

const char* StandaloneHostApplicationInitException::what() const noexcept
{
    return utf8.constData();
}

// Console diagnostics.
#include "base/ConsoleWriter.h"

#include <cstdio>
#include <string>

// Each function joins the text and its line break in one buffer, so one fwrite and a flush put out
// the line; QString text is turned into UTF-8 first.
void QV_WriteToConsole(const char* text)
{
    if (!text)
        return;
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void QV_WriteToConsole(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QV_WriteToConsole(bytes.constData());
}

void QV_WriteToStandardOutput(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Test helper: records every Qt message of the process.
#include "testing/share/OutputWatch.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <cstdio>

namespace {

// Keeps every message passed to Qt's handler in one list and compares that list with the forbidden
// texts only when Leaks is called, so a text forbidden late is still found in earlier messages.
// One mutex guards both lists, since Qt code may log from any thread.
QMutex& Lock()
{
    static QMutex mutex;
    return mutex;
}

QStringList& Recorded()
{
    static QStringList messages;
    return messages;
}

QStringList& ForbiddenTexts()
{
    static QStringList texts;
    return texts;
}

void Record(QtMsgType, const QMessageLogContext&, const QString& message)
{
    {
        // Held only for the append; the enclosing block ends before the print.
        QMutexLocker locker(&Lock());
        Recorded() << message;
    }
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

void OutputWatch::Install()
{
    qInstallMessageHandler(&Record);
}

void OutputWatch::Forbid(const QString& text)
{
    if (text.isEmpty())
        return;
    QMutexLocker locker(&Lock());
    ForbiddenTexts() << text;
}

QStringList OutputWatch::Messages()
{
    QMutexLocker locker(&Lock());
    return Recorded();
}

QStringList OutputWatch::Leaks()
{
    QMutexLocker locker(&Lock());
    QStringList leaks;
    for (const QString& message : Recorded()) {
        for (const QString& text : ForbiddenTexts()) {
            if (message.contains(text)) {
                leaks << message;
                // A message holding two forbidden texts is listed once.
                break;
            }
        }
    }
    return leaks;
}

// Runs one tool to its end and keeps everything it wrote to its standard output and error.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class TaskOutputReader {
public:
    TaskOutputReader(const QString& toolPath, const QStringList& arguments);

    // Starts the tool (never through a shell) and waits for its end. False when it could not
    // be started; startError() then says why.
    bool launchTaskAndRunSynchronous();

    const QByteArray& standardOutputData() const { return standardOutput; }
    const QByteArray& standardErrorData() const { return standardError; }
    QString startError() const { return startErrorText; }
    bool taskComplete() const { return complete; }

private:
    QProcess task;
    QByteArray standardOutput;
    QByteArray standardError;
    QString startErrorText;
    bool complete = false;
};

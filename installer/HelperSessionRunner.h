// The real privileged runner: one command helper process, started through the privilege tool at
// the first run, serves every request of the authorization over its standard input and output.
#pragma once

#include "installer/PrivilegedRunner.h"

#include <QByteArray>
#include <QProcess>

#include <memory>

class HelperSessionRunner : public PrivilegedRunner {
public:
    // privilegeTool is started with the arguments helperPath and "--session".
    HelperSessionRunner(const QString& privilegeTool, const QString& helperPath);
    // Ends the session: closes the helper's input and waits for it.
    ~HelperSessionRunner() override;

    // The tool's exit 126 (the password dialog was dismissed) gives error code 5530 and 127
    // (refused) 5531, for this run and every later one: the password is never asked twice.
    PrivilegedResult run(const PrivilegedRequest& request) override;

    // True when both programs exist and can be run.
    static bool IsAvailable(const QString& privilegeTool, const QString& helperPath);

private:
    qint32 startSession();
    // Reads one reply frame in chunks of at most 64 bytes; false when the helper ended first.
    bool readReply(int* status, QByteArray* output);

    QString tool;
    QString helper;
    std::unique_ptr<QProcess> process;
    bool started = false;
    qint32 sessionStatus = 0;
    QByteArray pending;
};

// The command helper session behind the privilege tool.
#include "installer/HelperSessionRunner.h"

#include "installer/common/HelperProtocol.h"

#include <QFileInfo>

#include <string>
#include <vector>

namespace {

// Keeps one helper process alive behind the privilege tool and trades framed requests and replies
// with it. The first run() starts the process and waits for its greeting; later runs reuse the
// session or repeat its stored failure. Incoming bytes gather in a buffer until HelperProtocol can
// decode a whole reply. The calls block, with no time limit on an answer.
constexpr qint64 kReadChunk = 64;

} // namespace

HelperSessionRunner::HelperSessionRunner(const QString& privilegeTool, const QString& helperPath)
    : tool(privilegeTool)
    , helper(helperPath)
{
}

HelperSessionRunner::~HelperSessionRunner()
{
    // There is no process when run() was never called, and nothing to wait for when it has already
    // ended.
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // End of input tells the helper to finish; it gets 10 seconds before it is killed.
    process->closeWriteChannel();
    if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished(-1);
    }
}

bool HelperSessionRunner::IsAvailable(const QString& privilegeTool, const QString& helperPath)
{
    const QFileInfo toolInfo(privilegeTool);
    const QFileInfo helperInfo(helperPath);
    return toolInfo.isAbsolute() && toolInfo.isFile() && toolInfo.isExecutable() && helperInfo.isAbsolute()
        && helperInfo.isFile() && helperInfo.isExecutable();
}

bool HelperSessionRunner::readReply(int* status, QByteArray* output)
{
    for (;;) {
        int code = 0;
        std::string text;
        size_t consumed = 0;
        // Decoding comes before reading, since the buffer may already hold a whole reply from an
        // earlier read.
        const HelperProtocol::DecodeStatus decoded = HelperProtocol::DecodeReply(
            std::string_view(pending.constData(), static_cast<size_t>(pending.size())), &code, &text,
            &consumed);
        if (decoded == HelperProtocol::DecodeStatus::Complete) {
            // Only the decoded frame is dropped: when 64 bytes are held and the frame took 40, the
            // other 24 stay for the next call.
            pending.remove(0, static_cast<int>(consumed));
            *status = code;
            *output = QByteArray(text.data(), static_cast<int>(text.size()));
            return true;
        }
        if (decoded == HelperProtocol::DecodeStatus::Malformed)
            return false;
        // Buffered bytes are taken before the process state is checked, so a reply sent just
        // before the helper exits is still read.
        if (process->bytesAvailable() > 0) {
            pending += process->read(kReadChunk);
            continue;
        }
        if (process->state() == QProcess::NotRunning)
            return false;
        process->waitForReadyRead(-1);
        if (process->bytesAvailable() == 0 && process->state() == QProcess::NotRunning)
            return false;
    }
}

qint32 HelperSessionRunner::startSession()
{
    process = std::make_unique<QProcess>();
    process->setProgram(tool);
    process->setArguments({ helper, QStringLiteral("--session") });
    // The helper's log lines join the installer's own.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    if (!process->waitForStarted(-1))
        return kAuthorizationToolExecuteFailureStatus;
    int status = 0;
    QByteArray greeting;
    if (readReply(&status, &greeting) && status == 0 && greeting == HelperProtocol::kGreeting.data())
        return 0;
    // The tool ended before the helper greeted: the password dialog was dismissed or refused.
    if (process->state() != QProcess::NotRunning) {
        // A process still running here answered with something other than a good greeting, so its
        // exit code would say nothing about the password dialog.
        process->kill();
        process->waitForFinished(-1);
        return kAuthorizationToolExecuteFailureStatus;
    }
    process->waitForFinished(-1);
    // Exit codes mean something only after a normal exit; a crash falls through to the general
    // failure.
    if (process->exitStatus() == QProcess::NormalExit) {
        if (process->exitCode() == 126)
            return kAuthorizationCanceledStatus;
        if (process->exitCode() == 127)
            return kAuthorizationDeniedStatus;
    }
    return kAuthorizationToolExecuteFailureStatus;
}

PrivilegedResult HelperSessionRunner::run(const PrivilegedRequest& request)
{
    PrivilegedResult result;
    if (!started) {
        // Set before the start is tried, so a failed start is not repeated by the next run().
        started = true;
        sessionStatus = startSession();
    }
    if (sessionStatus != 0) {
        result.errorCode = ErrorCodeFromStatus(sessionStatus);
        return result;
    }
    std::vector<std::string> fields { request.verb.toStdString() };
    for (const QString& operand : request.operands)
        fields.push_back(operand.toStdString());
    const std::string frame = HelperProtocol::EncodeRequest(fields);
    process->write(frame.data(), static_cast<qint64>(frame.size()));
    int status = 0;
    QByteArray output;
    // The wait can also answer false when nothing is left to write, so it counts as a failure only
    // while bytes remain unsent.
    if (!process->waitForBytesWritten(-1) && process->bytesToWrite() > 0) {
        sessionStatus = kAuthorizationToolExecuteFailureStatus;
        result.errorCode = ErrorCodeFromStatus(sessionStatus);
        return result;
    }
    if (!readReply(&status, &output)) {
        // The helper is gone; nothing more can be run with this authorization.
        sessionStatus = kAuthorizationToolExecuteFailureStatus;
        result.errorCode = ErrorCodeFromStatus(sessionStatus);
        return result;
    }
    // A nonzero status here is the request's own result; the session stays usable for the next
    // one.
    result.exitStatus = status;
    result.output = QString::fromUtf8(output);
    return result;
}

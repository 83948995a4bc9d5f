// Running the command helper's fixed verbs with administrator rights.
#pragma once

#include <QString>
#include <QStringList>

// One verb of the command helper ("mkdir", "chown", "chmod", "rm", "cp", "touch") with its
// operands, each a separate field.
struct PrivilegedRequest {
    QString verb;
    QStringList operands;
};

struct PrivilegedResult {
    // 0, or the low 16 bits of the authorization status read as a signed number, when the rights
    // were refused or the helper could not be started: 5530 cancelled, 5531 denied.
    int errorCode = 0;
    // The helper's own status for the request (0 done) when errorCode is 0.
    int exitStatus = 0;
    // What the helper answered, decoded as UTF-8 from its first byte.
    QString output;

    bool succeeded() const { return errorCode == 0 && exitStatus == 0; }
};

// Authorization statuses, as the error code takes them.
constexpr qint32 kAuthorizationCanceledStatus = -60006;
constexpr qint32 kAuthorizationDeniedStatus = -60005;
constexpr qint32 kAuthorizationToolExecuteFailureStatus = -60031;

// The status's low 16 bits read as a signed 16-bit number: -60006 gives 5530.
int ErrorCodeFromStatus(qint32 status);

// One authorization: the administrator password is asked for at most once, at the first run.
class PrivilegedRunner {
public:
    virtual ~PrivilegedRunner();
    // Runs the request and waits for its end.
    virtual PrivilegedResult run(const PrivilegedRequest& request) = 0;
};

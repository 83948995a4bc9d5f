// The authorization status rule.
#include "installer/PrivilegedRunner.h"

// Keeps a status's low 16 bits as a signed number: -60031 becomes 5505.
PrivilegedRunner::~PrivilegedRunner() = default;

int ErrorCodeFromStatus(qint32 status)
{
    return static_cast<qint16>(static_cast<quint16>(static_cast<quint32>(status) & 0xFFFFu));
}

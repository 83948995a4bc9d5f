// Host model interface.
#include "installer/HostModel.h"

#include <QThread>

// Defines the interface's destructor and supplies the sleeper that really blocks its thread.
HostModel::~HostModel() = default;

Sleeper RealSleeper()
{
    return [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
}

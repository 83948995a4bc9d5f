// The names of the applications that run on the machine.
#pragma once

#include <QStringList>

class ProcessList {
public:
    virtual ~ProcessList();
    virtual QStringList runningApplicationNames() const = 0;
};

// From the kernel's process table: the base name of each process's executable (or of its first
// argument where the executable of another user's process cannot be read).
class ProcProcessList : public ProcessList {
public:
    QStringList runningApplicationNames() const override;
};

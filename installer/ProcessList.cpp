// Running applications from /proc.
#include "installer/ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Lists running programs by walking the numbered folders of /proc and reducing each executable
// path to its base name; a name appears once per process.
ProcessList::~ProcessList() = default;

QStringList ProcProcessList::runningApplicationNames() const
{
    QStringList names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        // Other folders there, such as "sys", are not processes.
        entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        QString executable = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
        if (executable.isEmpty()) {
            QFile commandLine(folder + QStringLiteral("/cmdline"));
            // Arguments are separated by zero bytes, so the first piece is the program. Processes
            // with neither source, such as kernel threads, are dropped below.
            if (commandLine.open(QIODevice::ReadOnly))
                executable = QString::fromLocal8Bit(commandLine.read(4096).split('\0').value(0));
        }
        const QString name = QFileInfo(executable).fileName();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

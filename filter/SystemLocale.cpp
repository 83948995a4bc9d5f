// The user's locale name for choosing a setting's texts.
#include "filter/SystemLocale.h"

#include <QLocale>

#include <mutex>
#include <utility>

namespace {

// Guards the replaceable source of the locale name. Readers copy the source under the lock and
// call it after release, so a source may itself call SetSystemLocaleSource without deadlocking.
std::mutex gSourceMutex;
SystemLocaleSource gSource;

} // namespace

QString GetSystemLocaleName()
{
    SystemLocaleSource source;
    {
        std::lock_guard<std::mutex> lock(gSourceMutex);
        source = gSource;
    }
    const QString name = source ? source() : QLocale::system().name();
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QStringLiteral("en_US");
    return name;
}

SystemLocaleSource SetSystemLocaleSource(SystemLocaleSource source)
{
    std::lock_guard<std::mutex> lock(gSourceMutex);
    // After the swap the parameter holds the former source.
    std::swap(source, gSource);
    return source;
}

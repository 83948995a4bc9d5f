// The name of the user's locale as settings documents use it to pick a setting's texts.
#pragma once

#include <QString>

#include <functional>

// The platform locale's name ("de_DE"), with "C", "POSIX" and an empty name read as "en_US", so
// that a machine without a configured language still finds the English texts.
QString GetSystemLocaleName();

// Where GetSystemLocaleName takes the platform's name from; null restores QLocale::system().
// For tests. Returns the previous source.
using SystemLocaleSource = std::function<QString()>;
SystemLocaleSource SetSystemLocaleSource(SystemLocaleSource source);

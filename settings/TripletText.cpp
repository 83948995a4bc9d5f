// Map-typed parameters held as text.
#include "settings/TripletText.h"

#include <QStringList>

// Empty parts are kept so that an empty value still fills its slot and later items stay aligned; a
// repeated inner key keeps its last value.
QVariantMap DecodeTripletText(const QString& text)
{
    static const QLatin1String separator(" -=- ");
    QVariantMap entries;
    const QStringList parts = text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (int i = 0; i + 2 < parts.size(); i += 3) {
        QVariant value(parts.at(i + 2));
        value.convert(QVariant::nameToType(parts.at(i + 1).toLatin1().constData()));
        entries.insert(parts.at(i), value);
    }
    return entries;
}

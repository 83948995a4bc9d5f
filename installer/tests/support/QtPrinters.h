// Readable GoogleTest messages for Qt strings and lists.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

// GoogleTest finds these overloads by argument-dependent lookup, so they stand in the global
// namespace beside the Qt classes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}
inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << url.toString().toStdString();
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << "{ ";
    // Each item brings its own trailing space: a and b print as { "a" "b" }, and an empty list as
    // { }.
    for (const QString& text : list)
        *out << '"' << text.toStdString() << "\" ";
    *out << '}';
}

// Test helper: readable GoogleTest output for the Qt value types the photo-sharing tests compare.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QByteArray& bytes, std::ostream* out);
void PrintTo(const QStringList& texts, std::ostream* out);
void PrintTo(const QUrl& url, std::ostream* out);

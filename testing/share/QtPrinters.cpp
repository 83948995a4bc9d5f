// Test helper: readable GoogleTest output for Qt value types.
#include "testing/share/QtPrinters.h"

#include <gtest/gtest.h>

// Turns Qt values into std::string text that GoogleTest quotes and escapes; the list and URL
// overloads go through the QString one.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << ::testing::PrintToString(text.toStdString());
}

void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << ::testing::PrintToString(bytes.toStdString());
}

void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{';
    for (int i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *out << ", ";
        PrintTo(texts[i], out);
    }
    *out << '}';
}

void PrintTo(const QUrl& url, std::ostream* out)
{
    // Encoded, so a space in a path shows as %20.
    PrintTo(url.toString(QUrl::FullyEncoded), out);
}

// Test helper: records every Qt message of the process so a test can prove that no secret leaked.
#pragma once

#include <QString>
#include <QStringList>

// Installs a message handler for the whole test program that keeps every message and still
// prints it. Texts marked forbidden must never appear in any message.
class OutputWatch {
public:
    static void Install();
    static void Forbid(const QString& text);
    static QStringList Messages();
    // The messages that contain a forbidden text.
    static QStringList Leaks();
};

// Diagnostic lines on stderr; depends on nothing else of the program, so every layer can use it.
#pragma once

#include <QString>

// Writes the text and a line break to stderr as one write. Null writes nothing.
void QV_WriteToConsole(const char* text);
void QV_WriteToConsole(const QString& text);
// The same on stdout: what the user asked to see (the usage for --help).
void QV_WriteToStandardOutput(const QString& text);

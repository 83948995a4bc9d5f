// The failure a start step reports in its own words.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Thrown by a start step of the application; the top-level handler shows the message as it stands.
class StandaloneHostApplicationInitException : public std::exception {
public:
    explicit StandaloneHostApplicationInitException(const QString& message);

    const QString& Message() const { return text; }
    // The message in UTF-8.
    const char* what() const noexcept override;

private:
    QString text;
    QByteArray utf8;
};

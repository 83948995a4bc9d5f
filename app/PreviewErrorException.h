// The failure of a preview render step or pass, carrying the text the user is shown.
#pragma once

#include <QMetaType>
#include <QString>

#include <exception>

// Built from a result code: -108 out of memory, -1 any other failure; other codes carry an empty
// text. Copied by value through the preview's renderingError signals.
class PreviewErrorException : public std::exception {
public:
    explicit PreviewErrorException(int resultCode = -1);
    // The code with a text of the caller's (one that says more than the code's own).
    PreviewErrorException(int resultCode, const QString& text);
    // -108, "Preview: out of memory <doing> <width> x <height> pixels." (doing: "preparing",
    // "rendering", "reading").
    static PreviewErrorException OutOfMemory(const QString& doing, int width, int height);
    // -1, "Preview: <cause>." where cause says what failed.
    static PreviewErrorException Failure(const QString& cause);
    ~PreviewErrorException() override;

    int Code() const { return code; }
    const QString& Message() const { return message; }
    // The message in UTF-8 (kept alive by the exception).
    const char* what() const noexcept override;

private:
    int code;
    QString message;
    QByteArray utf8;
};

Q_DECLARE_METATYPE(PreviewErrorException)

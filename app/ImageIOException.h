// The failure of reading or writing an image file.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

// Carries the text the user is shown. Built from a text, or from a code that picks the text:
// 0 unsupported format, 7 write failure (the detail, the system's or the encoder's reason, is the
// text when there is one), anything else a general error. detail() keeps a library's own
// diagnostic; the failures of opening, reading and decoding pass it on in their text.
class ImageIOException : public std::exception {
public:
    enum Code { kUnsupportedFormat = 0, kWriteFailed = 7 };

    explicit ImageIOException(const QString& message, const QString& detail = QString());
    ImageIOException(int code, const QString& detail);

    const QString& message() const { return text; }
    // The message, UTF-8 encoded (the detail is not part of it).
    const char* what() const noexcept override { return utf8.c_str(); }
    const QString& detail() const { return diagnostic; }
    // The code the exception was built from, or -1 when it was built from a text.
    int code() const { return errorCode; }

    static QString MessageForCode(int code, const QString& detail);

    // The failures of loading, each with its shown text.
    static ImageIOException CannotOpen(const QString& detail);
    static ImageIOException CannotReadProperties(const QString& detail);
    static ImageIOException CannotDecode(const QString& detail);
    static ImageIOException EmptyFile();
    // A file whose content is neither JPEG nor TIFF, whatever its name says.
    static ImageIOException NotAnImage(const QString& fileName);
    static ImageIOException UnsupportedBitDepth(int bitsPerSample);
    // A file of a colour model the program does not enlarge, named as kind says ("a grayscale
    // JPEG", "a CMYK TIFF"): code 0, with the text "The image is <kind>; only RGB photographs can
    // be enlarged."
    static ImageIOException NotRgb(const QString& kind, const QString& detail);
    // A JPEG whose samples are not 8 bits deep (12-bit files, which this build's JPEG library does
    // not decode): code 0, with the text "The image is a 12-bit JPEG; only 8-bit JPEG photographs
    // can be read." The text names the depth, so it carries no library detail to add.
    static ImageIOException UnsupportedJpegDepth(int bitsPerSample);
    static ImageIOException TooLarge(uint64_t width, uint64_t height);
    // A save that may not replace or make its file, with the words of the refusal that a check
    // before the save gives too ("the output exists and is not a regular file"; code 7): said in
    // the same form, after the file's name.
    static ImageIOException Refused(const QString& words);
    bool IsRefusal() const { return refusal; }

private:
    QString text;
    QString diagnostic;
    int errorCode = -1;
    bool refusal = false;
    std::string utf8;
};

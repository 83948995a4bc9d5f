// The data a setting carries while it is dragged between the settings trees.
#pragma once

#include <QByteArray>
#include <QString>

// A dragged setting travels under kMimeType as the UTF-8 text of four fields joined by "*!*":
// "Factory" or "User" (the tree it comes from), the category (a single blank for none), the
// name and the absolute path of its file. The payload is outside input: another program can
// offer the same type, so a reader checks the path before it trusts it.
struct SettingDragPayload {
    static const char kMimeType[];

    enum class Source { Factory, User };

    Source source = Source::Factory;
    QString category;
    QString name;
    QString path;

    QByteArray Encode() const;

    // Splits the bytes at every "*!*", keeping empty fields. True only for exactly four fields
    // whose first is "Factory" or "User"; a second field of exactly one blank is the empty
    // category. A name that holds "*!*" itself therefore never parses. Pure function of the bytes.
    static bool Parse(const QByteArray& bytes, SettingDragPayload& payload);
};

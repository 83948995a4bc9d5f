// Settings documents: a parameter map as a small XML document, in a ".f1s" file or as text.
#pragma once

#include "base/FilterParameters.h"

#include <QByteArray>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

// The one reader and writer of settings documents; it keeps no state. Values are converted by
// the registry type of their key and the registry's display names and never-saved marks decide
// what is written, so the filters' keys must be defined before any call. GUI thread.
//
// The document: <setting set filter qvxml_version="1"> holding <languages> (one <lang locale name
// category desc/> per locale of 'SEls') and <parameters> (per saved key, ascending: a comment with
// the key's display name, then <param keyid="decimal key">value text</param>).
//
// Reading merges: keys the document does not store keep the map's values, so callers fill the map
// with defaults first. A read is applied whole or not at all: a document that is not well formed,
// ends early, carries a DTD, has a "keyid" that is not a decimal number or a "qvxml_version" other
// than 1 leaves the map exactly as it was. A value whose text does not convert by its key's type
// ("nan", "inf", an int beyond 32 bits, letters for a number) leaves only that key as it was.
class SettingsFile {
public:
    SettingsFile() = delete;

    // Largest file the file forms read.
    static constexpr qint64 kMaxFileSize = qint64(1) << 20;

    enum class ReadStatus {
        Read, // applied, and a language names the setting
        ReadWithoutNames, // applied, but no usable <lang> names the setting ('SEna', 'SEca' empty)
        Refused, // nothing applied
    };

    // --- Reading: the bool forms are true only for ReadStatus::Read.

    // Reads only a regular file of at most kMaxFileSize bytes; anything else, and an empty file
    // name, fails with the map untouched.
    static bool Read(const QString& fileName, FilterParameters& parameters);
    static bool ReadString(const QString& text, FilterParameters& parameters);
    static bool Read(QXmlStreamReader& reader, FilterParameters& parameters);
    // A pure function of the document's bytes (and the registry and locale).
    static ReadStatus ReadDocument(const QByteArray& bytes, FilterParameters& parameters);
    static ReadStatus ReadDocument(QXmlStreamReader& reader, FilterParameters& parameters);

    // The setting's texts without its parameters: true when the <setting> element names this
    // product ("set" is GetProductFolderName) and filterName ("filter") in version 1, and a language
    // names the setting. A file that cannot be read and a version other than 1 leave the three
    // outputs untouched; any other failure empties name and category. description is set only on
    // success.
    static bool ReadHeader(const QString& fileName, const QString& filterName, QString& name,
        QString& category, QString& description);
    static bool ReadHeaderString(const QString& text, const QString& filterName, QString& name,
        QString& category, QString& description);
    static bool ReadHeaderDocument(const QByteArray& bytes, const QString& filterName, QString& name,
        QString& category, QString& description);
    static bool ReadHeader(QXmlStreamReader& reader, const QString& filterName, QString& name,
        QString& category, QString& description);

    // Sets 'SEna', 'SEca' and 'SEde' from the name maps for the system locale (GetSystemLocaleName);
    // without it from "en_US", keeping 'SEde'; without either from the first locale in code-unit
    // order. False, with 'SEna' and 'SEca' empty, when 'SEls' names no locale.
    static bool ChooseLocalizedNames(FilterParameters& parameters);

    // --- Writing

    // Replaces the file atomically, without 'SEus' and 'SEmo'. False, with any old file untouched,
    // no temporary file left and *reason (when given) saying why (the system's reason), when the
    // file cannot be created, the document cannot be written (text that XML cannot hold) or the
    // data does not reach the disk.
    static bool Write(const QString& fileName, const FilterParameters& parameters, const QString& filterName,
        QString* reason = nullptr);
    // The document as text, 'SEus' and 'SEmo' kept; "filter" is filterName, the short name of the
    // filter the map is for (empty: none). Always true.
    static bool WriteString(QString& out, const FilterParameters& parameters, const QString& filterName);
    // The whole document, with UTF-8 and automatic formatting (four blanks a level). Left out:
    // 'SEna', 'SEca' and the name maps (written as <lang>), the keys not saved in the map's mode
    // (the int 'FiMO' when present, else the never-saved mark), and with leaveOutUserState
    // 'SEus' and 'SEmo'. Doubles are written with 15 significant digits.
    static void Write(QXmlStreamWriter& writer, const FilterParameters& parameters, const QString& filterName,
        bool leaveOutUserState);
};

// Reading and writing settings documents.
#include "settings/SettingsFile.h"

#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "base/ParameterValueText.h"
#include "base/WholeFileWrite.h"
#include "filter/ParameterRegistry.h"
#include "filter/SystemLocale.h"

#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <climits>
#include <cmath>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ParameterKeys;

namespace {

const QLatin1String kSettingElement("setting");
const QLatin1String kLanguagesElement("languages");
const QLatin1String kLangElement("lang");
const QLatin1String kParametersElement("parameters");
const QLatin1String kParamElement("param");
const QLatin1String kEnglish("en_US");

// The whole file, when it is a regular file of at most SettingsFile::kMaxFileSize bytes.
bool ReadSmallRegularFile(const QString& fileName, QByteArray& bytes)
{
    // A null character would end the C string handed to open early, so a different, shorter path
    // would be opened.
    if (fileName.isEmpty() || fileName.contains(QChar::Null))
        return false;
    // Non-blocking, so that a FIFO in a settings folder cannot hang the open.
    const int fd
        = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    // The checks use the open descriptor and not the path, so they hold for the very file that is
    // read below, even if the path is replaced in the meantime.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > SettingsFile::kMaxFileSize) {
        ::close(fd);
        return false;
    }
    QFile file;
    // Once opened, the QFile owns the descriptor and closes it when it goes out of scope. If the
    // open fails, the descriptor still belongs to this function and has to be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The file may have grown since fstat.
    bytes = file.read(SettingsFile::kMaxFileSize + 1);
    // The read asks for one byte more than the limit, so a file that is too large shows up as
    // kMaxFileSize + 1 bytes and is refused, instead of passing as a document cut off at the
    // limit.
    return file.error() == QFileDevice::NoError && bytes.size() <= SettingsFile::kMaxFileSize;
}

bool IsVersionOne(const QXmlStreamAttributes& attributes)
{
    bool ok = false;
    // Compared as a number, so "1" and "1.0" both pass. A missing attribute converts with ok false
    // and counts as a wrong version.
    const double version = attributes.value(QLatin1String("qvxml_version")).toDouble(&ok);
    return ok && version == 1.0;
}

// "keyid": a decimal number whose low 32 bits are the key. A minus sign is accepted as well,
// since a key with its top bit set is written as a negative number.
bool ParseKeyId(const QStringRef& attribute, int& key)
{
    const QString text = attribute.trimmed().toString();
    const bool negative = text.startsWith(QLatin1Char('-'));
    const int firstDigit = negative ? 1 : 0;
    // Catches an empty attribute and a lone "-", which would otherwise pass the digit loop without
    // a digit and yield key 0.
    if (text.size() == firstDigit)
        return false;
    std::uint64_t value = 0;
    for (int i = firstDigit; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const unsigned digit = static_cast<unsigned>(c.unicode() - '0');
        // Tests for overflow before multiplying, as unsigned arithmetic would wrap without notice.
        // With value 1844674407370955161 a digit of 5 still fits and gives UINT64_MAX, while a
        // digit of 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (negative) {
        // The lowest number accepted is -2147483648, the smallest int. The negation below is done
        // in 64 bits because 2147483648 does not fit an int before its sign is applied.
        if (value > static_cast<std::uint64_t>(INT_MAX) + 1)
            return false;
        key = static_cast<int>(-static_cast<std::int64_t>(value));
    } else {
        // Keeps the low 32 bits only: 4294967295 becomes -1, the same key as "-1", and 4294967297
        // becomes 1. Large positive numbers are therefore not an error, unlike negative ones below
        // the int range.
        key = static_cast<int>(static_cast<std::uint32_t>(value));
    }
    return true;
}

void SetNameMapEntry(FilterParameters& parameters, int key, const QString& locale, const QString& text)
{
    // A key without a map yet yields an empty one, so the first locale creates it. Other locales
    // stay, and a second entry for the same locale replaces the first, so the last <lang> of a
    // locale wins.
    QVariantMap entries = parameters.value(key).toMap();
    entries.insert(locale, text);
    parameters.insert(key, entries);
}

// A <lang> with a locale and a name sets that locale's name, category and description.
void ReadLanguage(const QXmlStreamAttributes& attributes, FilterParameters& parameters)
{
    const QString locale = attributes.value(QLatin1String("locale")).toString();
    if (locale.isEmpty())
        return;
    // An entry without a name is dropped whole, category and description included, because
    // ChooseLocalizedNames looks only at the names to decide which locales exist.
    const QString name = attributes.value(QLatin1String("name")).toString();
    if (name.isEmpty())
        return;
    SetNameMapEntry(parameters, kLocalizedSettingNames, locale, name);
    SetNameMapEntry(
        parameters, kLocalizedCategoryNames, locale, attributes.value(QLatin1String("category")).toString());
    SetNameMapEntry(
        parameters, kLocalizedDescriptions, locale, attributes.value(QLatin1String("desc")).toString());
}

// The text form of a value, by the value's own type.
QString ValueText(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
        // With 15 digits 0.1 is written as "0.1", where 17 would give "0.10000000000000001". The
        // price is that the last bits can be lost: 1.0 / 3 comes back as 0.333333333333333.
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

// The name keys are left out in every mode because Write stores the name maps as <lang> elements,
// from which a read rebuilds 'SEna' and 'SEca'. 'SEde' is not in the list: the registry decides on
// it, and a stored one matters when ChooseLocalizedNames falls back to English and keeps it. The
// user state keys, when not left out, still have to pass the registry's rule too.
bool IsWritten(int key, int mode, bool leaveOutUserState)
{
    switch (key) {
    case kSettingName:
    case kSettingCategory:
    case kLocalizedSettingNames:
    case kLocalizedCategoryNames:
    case kLocalizedDescriptions:
        return false;
    case kIsUserSetting:
    case kSettingModified:
        if (leaveOutUserState)
            return false;
        break;
    default:
        break;
    }
    return ParameterRegistry::IsSavedInMode(key, mode);
}

bool IsRefusedToken(const QXmlStreamReader& reader)
{
    // Settings documents never carry a DTD; refusing one keeps entity declarations (and their
    // expansion) out of the reader altogether.
    return reader.hasError() || reader.tokenType() == QXmlStreamReader::DTD;
}

} // namespace

bool SettingsFile::Read(const QString& fileName, FilterParameters& parameters)
{
    QByteArray bytes;
    if (!ReadSmallRegularFile(fileName, bytes))
        return false;
    // ReadWithoutNames turns into false as well, although the map has then been changed. A caller
    // that must tell this from a refusal has to use ReadDocument.
    return ReadDocument(bytes, parameters) == ReadStatus::Read;
}

bool SettingsFile::ReadString(const QString& text, FilterParameters& parameters)
{
    QXmlStreamReader reader(text);
    return Read(reader, parameters);
}

bool SettingsFile::Read(QXmlStreamReader& reader, FilterParameters& parameters)
{
    return ReadDocument(reader, parameters) == ReadStatus::Read;
}

SettingsFile::ReadStatus SettingsFile::ReadDocument(const QByteArray& bytes, FilterParameters& parameters)
{
    QXmlStreamReader reader(bytes);
    return ReadDocument(reader, parameters);
}

SettingsFile::ReadStatus SettingsFile::ReadDocument(QXmlStreamReader& reader, FilterParameters& parameters)
{
    // All changes go into this copy, and the caller's map is swapped only after the whole document
    // has passed. Starting from a copy and not from an empty map is what keeps the values of keys
    // the document does not mention.
    FilterParameters scratch = parameters;
    // Set when the current token was read ahead and still has to be looked at.
    bool tokenPending = false;
    while (!reader.atEnd()) {
        // After a <param>, the next token has already been read. Reading again would step over it,
        // and if it were the start of another element, that element would be lost.
        if (!tokenPending)
            reader.readNext();
        tokenPending = false;
        if (IsRefusedToken(reader))
            return ReadStatus::Refused;
        if (!reader.isStartElement())
            continue;

        // Elements are matched by name at whatever depth they stand, so the containers <languages>
        // and <parameters> need no branch of their own. The reference points into the reader's
        // data and must not be used after the next readNext.
        const QStringRef element = reader.name();
        if (element == kSettingElement) {
            if (!IsVersionOne(reader.attributes()))
                return ReadStatus::Refused;
        } else if (element == kLangElement) {
            ReadLanguage(reader.attributes(), scratch);
        } else if (element == kParamElement) {
            int key = 0;
            if (!ParseKeyId(reader.attributes().value(QLatin1String("keyid")), key))
                return ReadStatus::Refused;
            // Steps from the start tag to its content. For an empty <param> this is already the
            // end tag, so the token is marked as pending before the text is looked at, and both
            // ways out of this branch hand it on to the loop.
            reader.readNext();
            tokenPending = true;
            if (!reader.isCharacters())
                continue; // an empty element stores nothing
            // Text may arrive in pieces (a CDATA section next to plain text).
            QString text;
            while (reader.isCharacters()) {
                text += reader.text();
                reader.readNext();
            }
            // A key whose type is not stored as <param> (undefined keys, name maps) keeps its value.
            QVariant value;
            if (ParameterValueFromText(ParameterRegistry::TypeOf(key), text, BooleanText::ExactlyTrue, value))
                scratch.insert(key, value);
        }
    }
    // An error met while reading ahead in a <param> makes atEnd true, so the loop ends before
    // IsRefusedToken sees it. Without this test, a document cut off inside a value would be
    // applied.
    if (reader.hasError())
        return ReadStatus::Refused;

    // The choice has to wait for the end, as any <lang> may still add the system locale. It works
    // on the merged maps, so names the caller's map already held take part too. The swap follows
    // even when no name is found.
    const bool named = ChooseLocalizedNames(scratch);
    parameters.swap(scratch);
    return named ? ReadStatus::Read : ReadStatus::ReadWithoutNames;
}

bool SettingsFile::ReadHeader(const QString& fileName, const QString& filterName, QString& name,
    QString& category, QString& description)
{
    QByteArray bytes;
    if (!ReadSmallRegularFile(fileName, bytes))
        return false;
    return ReadHeaderDocument(bytes, filterName, name, category, description);
}

bool SettingsFile::ReadHeaderString(
    const QString& text, const QString& filterName, QString& name, QString& category, QString& description)
{
    QXmlStreamReader reader(text);
    return ReadHeader(reader, filterName, name, category, description);
}

bool SettingsFile::ReadHeaderDocument(const QByteArray& bytes, const QString& filterName, QString& name,
    QString& category, QString& description)
{
    QXmlStreamReader reader(bytes);
    return ReadHeader(reader, filterName, name, category, description);
}

bool SettingsFile::ReadHeader(QXmlStreamReader& reader, const QString& filterName, QString& name,
    QString& category, QString& description)
{
    FilterParameters names = MakeDefaultImageParameters();
    bool ours = false;
    bool refused = false;
    // The loop runs on after the names are found, through the parameters to the end, so a document
    // that is broken further down is refused here as it is by ReadDocument.
    while (!reader.atEnd() && !refused) {
        reader.readNext();
        if (IsRefusedToken(reader)) {
            refused = true;
            break;
        }
        if (!reader.isStartElement())
            continue;
        if (reader.name() == kSettingElement) {
            const QXmlStreamAttributes attributes = reader.attributes();
            // Returns before the outputs are cleared below, which is why another version leaves
            // name and category as they were.
            if (!IsVersionOne(attributes))
                return false;
            // Both attributes have to match exactly. A document without a <setting> element never
            // gets here, so ours stays false and the header is refused at the end.
            ours = attributes.value(QLatin1String("set")) == GetProductFolderName()
                && attributes.value(QLatin1String("filter")) == filterName;
            refused = !ours;
        } else if (reader.name() == kLangElement) {
            ReadLanguage(reader.attributes(), names);
        }
    }
    // Cleared before the test, so that a caller never sees the texts of a previously read setting
    // after a failure. The description is not cleared with them.
    name = QString();
    category = QString();
    if (refused || reader.hasError() || !ours || !ChooseLocalizedNames(names))
        return false;
    name = GetStringParameter(names, kSettingName);
    category = GetStringParameter(names, kSettingCategory);
    description = GetStringParameter(names, kSettingDescription);
    return true;
}

bool SettingsFile::ChooseLocalizedNames(FilterParameters& parameters)
{
    // Both are emptied first, so the early return for a map without names cannot leave the texts
    // of an earlier setting behind.
    parameters.insert(kSettingName, QString());
    parameters.insert(kSettingCategory, QString());
    const QVariantMap names = parameters.value(kLocalizedSettingNames).toMap();
    const QVariantMap categories = parameters.value(kLocalizedCategoryNames).toMap();
    const QVariantMap descriptions = parameters.value(kLocalizedDescriptions).toMap();

    QString locale = GetSystemLocaleName();
    if (!names.contains(locale)) {
        if (names.contains(kEnglish)) {
            // The stored description stays: it is usually the user's own text.
            parameters.insert(kSettingName, names.value(kEnglish).toString());
            parameters.insert(kSettingCategory, categories.value(kEnglish).toString());
            return true;
        }
        if (names.isEmpty())
            return false;
        // A QVariantMap is sorted by key, so the choice does not depend on the order in the
        // document. With names for "fr_FR" and "de_DE" on an "it_IT" system, "de_DE" is taken.
        locale = names.firstKey();
    }
    parameters.insert(kSettingName, names.value(locale).toString());
    // The locale was chosen by the names alone. If it has no category or description, value()
    // gives an invalid variant and the text becomes empty; it is not borrowed from another
    // language.
    parameters.insert(kSettingCategory, categories.value(locale).toString());
    parameters.insert(kSettingDescription, descriptions.value(locale).toString());
    return true;
}

bool SettingsFile::Write(
    const QString& fileName, const FilterParameters& parameters, const QString& filterName, QString* reason)
{
    if (fileName.isEmpty()) {
        if (reason)
            *reason = QCoreApplication::translate("SettingsFile", "no file name");
        return false;
    }
    // The old file stays until the new one is complete on disk; an unfinished one is removed.
    QByteArray document;
    QXmlStreamWriter writer(&document);
    // The document goes to memory first, so text the writer rejects is noticed before the file is
    // touched at all.
    Write(writer, parameters, filterName, true);
    if (writer.hasError()) {
        if (reason)
            *reason
                = QCoreApplication::translate("SettingsFile", "the setting holds text that XML cannot hold");
        return false;
    }
    return WriteWholeFile(fileName, document, reason);
}

bool SettingsFile::WriteString(QString& out, const FilterParameters& parameters, const QString& filterName)
{
    out.clear();
    QXmlStreamWriter writer(&out);
    Write(writer, parameters, filterName, false);
    return true;
}

void SettingsFile::Write(QXmlStreamWriter& writer, const FilterParameters& parameters,
    const QString& filterName, bool leaveOutUserState)
{
    // Has to come before writeStartDocument, which names the encoding in the XML declaration when
    // the writer has a device.
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();

    writer.writeStartElement(kSettingElement);
    writer.writeAttribute(QLatin1String("set"), GetProductFolderName());
    writer.writeAttribute(QLatin1String("filter"), filterName);
    writer.writeAttribute(QLatin1String("qvxml_version"), QLatin1String("1"));

    writer.writeStartElement(kLanguagesElement);
    const QVariantMap names = parameters.value(kLocalizedSettingNames).toMap();
    const QVariantMap categories = parameters.value(kLocalizedCategoryNames).toMap();
    const QVariantMap descriptions = parameters.value(kLocalizedDescriptions).toMap();
    // The names decide which locales are written, matching ReadLanguage, which ignores an entry
    // without a name. A category or description whose locale has no name is left out, and one that
    // is missing is written as an empty attribute.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        writer.writeEmptyElement(kLangElement);
        writer.writeAttribute(QLatin1String("locale"), it.key());
        writer.writeAttribute(QLatin1String("name"), it.value().toString());
        writer.writeAttribute(QLatin1String("category"), categories.value(it.key()).toString());
        writer.writeAttribute(QLatin1String("desc"), descriptions.value(it.key()).toString());
    }
    writer.writeEndElement();

    writer.writeStartElement(kParametersElement);
    // kDoNotSave stands for a map without 'FiMO' and selects the never-saved rule.
    // SaveableParameters picks its mode in the same way, and the two have to agree on what is
    // stored.
    const int mode = parameters.contains(kFilterMode) ? GetIntParameter(parameters, kFilterMode) : kDoNotSave;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        if (!IsWritten(it.key(), mode, leaveOutUserState))
            continue;
        const QString displayName = ParameterRegistry::NameOf(it.key());
        // The comment is for people only, as the readers act on start elements alone. It stands
        // before the <param> and not inside it, because a comment among the text would end the
        // loop that collects the value.
        if (!displayName.isEmpty())
            writer.writeComment(displayName);
        writer.writeStartElement(kParamElement);
        writer.writeAttribute(QLatin1String("keyid"), QString::number(it.key()));
        writer.writeCharacters(ValueText(it.value()));
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeEndElement();
    writer.writeEndDocument();
}

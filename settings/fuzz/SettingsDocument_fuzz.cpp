// Fuzz target of the settings document readers: any bytes read without a crash, a refused
// document changes nothing, and what was read settles after one write and read (doubles keep
// 15 digits, a carriage return becomes a line feed) and then stays as it is.
#include "filter/Tolvan.h"
#include "settings/SettingsFile.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The registry must know the product's keys to convert values.
    static const std::shared_ptr<Filter> filter = CreateFilter(0);
    static FilterParameters defaults = [] {
        FilterParameters map;
        filter->GetDefaultParameters(map);
        return map;
    }();

    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    FilterParameters read = defaults;
    const SettingsFile::ReadStatus status = SettingsFile::ReadDocument(bytes, read);
    if (status == SettingsFile::ReadStatus::Refused && read != defaults)
        std::abort();

    if (status != SettingsFile::ReadStatus::Refused) {
        const auto writeAndRead = [status](const FilterParameters& map) {
            QString text;
            SettingsFile::WriteString(text, map, QString());
            FilterParameters again = map;
            if (SettingsFile::ReadDocument(text.toUtf8(), again) != status)
                std::abort();
            return again;
        };
        const FilterParameters settled = writeAndRead(read);
        if (writeAndRead(settled) != settled)
            std::abort();
    }

    QString name;
    QString category;
    QString description;
    SettingsFile::ReadHeaderDocument(bytes, QStringLiteral("Tolvan"), name, category, description);
    return 0;
}

// Fuzz target of the previous-version settings import: any bytes are decoded and imported by the
// product filter without a crash; a successful import leaves every value with its default's type,
// every number finite and the amounts on their scales; every error line ends in a line feed, and
// a successful import reports only keys it skipped.
#include "base/TolvanParameterKeys.h"
#include "filter/LegacySettingImport.h"
#include "filter/Tolvan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool OnScale(const FilterParameters& map, int key)
{
    const QVariant value = map.value(key);
    return value.userType() == QMetaType::Int && value.toInt() >= 0 && value.toInt() <= 100;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace TolvanParameterKeys;
    static const std::shared_ptr<Filter> filter = CreateFilter(0);
    static const FilterParameters defaults = [] {
        FilterParameters map;
        filter->GetDefaultParameters(map);
        return map;
    }();

    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    FilterParameters map = defaults;
    QString error;
    const bool imported = filter->ImportLegacySetting(DecodeLegacySettingDocument(bytes), map, error);

    Require(error.isEmpty() || error.endsWith(QLatin1Char('\n')));
    if (!imported) {
        Require(!error.isEmpty());
        return 0;
    }
    const QStringList lines = error.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        Require(line.startsWith(QLatin1String("keyid "))
            && line.endsWith(QLatin1String(" does not exist in the new settings")));
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
        const QVariant value = map.value(it.key());
        Require(value.userType() == it.value().userType());
        if (value.userType() == QMetaType::Double)
            Require(std::isfinite(value.toDouble()));
    }
    Require(OnScale(map, kSharpenAmount) && OnScale(map, kGrainAmount));
    Require(map.value(kTextureAmount) == QVariant(50) && map.value(kJpegRepairAmount) == QVariant(0));
    return 0;
}

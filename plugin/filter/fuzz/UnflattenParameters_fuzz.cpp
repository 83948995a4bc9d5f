// Fuzz target of the plug-in's parameter blob reader: any bytes read, the plug-in and the
// application read the same map, and a read map survives a round trip.
#include "base/ParameterBlob.h"
#include "plugin/filter/FilterGlobals.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PluginParameters read = FilterGlobals::UnflattenParameters(data, size);
    if (FilterGlobals::UnflattenParameters(FilterGlobals::FlattenParameters(read)) != read)
        std::abort();

    // Every record the plug-in took, the application took alike, and nothing else.
    const FilterParameters decoded = DecodeParameterMap(data, size);
    std::size_t plain = 0;
    for (auto it = decoded.constBegin(); it != decoded.constEnd(); ++it) {
        if (it.value().userType() == QMetaType::QVariantMap)
            continue; // the application's own defaults
        ++plain;
        const auto found = read.find(it.key());
        if (found == read.end())
            std::abort();
        const PluginParameterValue& value = found->second;
        bool same = false;
        switch (it.value().userType()) {
        case QMetaType::QString:
            same = std::holds_alternative<std::string>(value)
                && QString::fromStdString(std::get<std::string>(value)) == it.value().toString();
            break;
        case QMetaType::Double:
            same = std::holds_alternative<double>(value) && std::get<double>(value) == it.value().toDouble();
            break;
        case QMetaType::Int:
            same = std::holds_alternative<std::int32_t>(value)
                && std::get<std::int32_t>(value) == it.value().toInt();
            break;
        case QMetaType::Bool:
            same = std::holds_alternative<bool>(value) && std::get<bool>(value) == it.value().toBool();
            break;
        default:
            break;
        }
        if (!same)
            std::abort();
    }
    if (plain != read.size())
        std::abort();
    return 0;
}

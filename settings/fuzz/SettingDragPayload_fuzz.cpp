// Fuzz target of the setting drag data reader: any bytes parse or not without a crash, and what
// parses comes back the same after encoding.
#include "settings/SettingDragPayload.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    SettingDragPayload payload;
    if (!SettingDragPayload::Parse(bytes, payload))
        return 0;
    SettingDragPayload again;
    if (!SettingDragPayload::Parse(payload.Encode(), again) || again.source != payload.source
        || again.name != payload.name || again.path != payload.path || again.category != payload.category)
        std::abort();
    return 0;
}

// Fuzz target of the secret file reader: any bytes give groups of string values only.
#include "share/FileSecretStore.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonObject entries
        = FileSecretStore::ParseSecrets(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    for (auto group = entries.begin(); group != entries.end(); ++group) {
        if (!group.value().isObject())
            std::abort();
        const QJsonObject values = group.value().toObject();
        for (auto value = values.begin(); value != values.end(); ++value) {
            if (!value.value().isString())
                std::abort();
        }
    }
    return 0;
}

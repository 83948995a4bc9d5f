// Encoding and parsing the drag data of a setting.
#include "settings/SettingDragPayload.h"

#include <QStringList>

const char SettingDragPayload::kMimeType[] = "quorvane/setting";

namespace {

const QLatin1String kSeparator("*!*");
const QLatin1String kFactory("Factory");
const QLatin1String kUser("User");
const QLatin1String kNoCategory(" ");

} // namespace

QByteArray SettingDragPayload::Encode() const
{
    const QStringList fields = {
        source == Source::User ? QString(kUser) : QString(kFactory),
        category.isEmpty() ? QString(kNoCategory) : category,
        name,
        path,
    };
    return fields.join(kSeparator).toUtf8();
}

bool SettingDragPayload::Parse(const QByteArray& bytes, SettingDragPayload& payload)
{
    // An empty name or path still has to count as a field. If empty parts were dropped, such a
    // payload would have three fields and fail the size test.
    const QStringList fields = QString::fromUtf8(bytes).split(kSeparator, Qt::KeepEmptyParts);
    if (fields.size() != 4)
        return false;
    // Filled apart from the output, so every false return leaves the caller's payload as it was.
    SettingDragPayload parsed;
    if (fields.at(0) == kUser)
        parsed.source = Source::User;
    else if (fields.at(0) == kFactory)
        parsed.source = Source::Factory;
    else
        return false;
    parsed.category = fields.at(1) == kNoCategory ? QString() : fields.at(1);
    parsed.name = fields.at(2);
    parsed.path = fields.at(3);
    payload = parsed;
    return true;
}

// Reader of the crop-mode preference.
#include "render/CropModePreference.h"

#include "render/PreferenceReader.h"

#include <QSettings>

#include <utility>

namespace {

PreferenceReader<int>& CropModePreference()
{
    static PreferenceReader<int> preference([] {
        QSettings settings;
        settings.beginGroup("FilterDialog");
        return settings.value("Crop Mode", kSmartCropMode).toInt();
    });
    return preference;
}

} // namespace

int ReadCropModePreference()
{
    return CropModePreference().Read();
}

CropModeReader SetCropModeReader(CropModeReader reader)
{
    return CropModePreference().Replace(std::move(reader));
}

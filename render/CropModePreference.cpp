// Reader of the crop-mode preference.
#include "render/CropModePreference.h"

#include <QSettings>

#include <mutex>
#include <utility>

namespace {

std::mutex gReaderMutex;
CropModeReader gCropModeReader;

int ReadCropModeFromSettings()
{
    QSettings settings;
    settings.beginGroup("FilterDialog");
    return settings.value("Crop Mode", kSmartCropMode).toInt();
}

} // namespace

int ReadCropModePreference()
{
    CropModeReader reader;
    {
        std::lock_guard<std::mutex> lock(gReaderMutex);
        reader = gCropModeReader;
    }
    return reader ? reader() : ReadCropModeFromSettings();
}

CropModeReader SetCropModeReader(CropModeReader reader)
{
    std::lock_guard<std::mutex> lock(gReaderMutex);
    std::swap(reader, gCropModeReader);
    return reader;
}

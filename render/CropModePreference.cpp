// Reader of the crop-mode preference.
#include "render/CropModePreference.h"

#include "base/PreferenceKeys.h"
#include "render/PreferenceReader.h"

#include <QSettings>

#include <utility>

namespace {

// Keeps one reader, built on first use and shared by the two functions below, so a reader
// installed through SetCropModeReader is the one ReadCropModePreference uses from then on.
PreferenceReader<int>& CropModePreference()
{
    static PreferenceReader<int> preference([] {
        QSettings settings;
        // The group applies to this local QSettings object alone, which is destroyed when the
        // lambda returns.
        settings.beginGroup(PreferenceKeys::kFilterDialogGroup);
        return ReadChoicePreference(
            settings, PreferenceKeys::kCropMode, kSmartCropMode, kSmartCropMode, kCentreCropMode);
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

// The "Crop Mode" preference (smart or centre crop), read through a replaceable reader.
#pragma once

#include <functional>

// 0: smart crop around the estimated point of interest; 1: centre crop.
constexpr int kSmartCropMode = 0;
constexpr int kCentreCropMode = 1;

// "Crop Mode" in the group "FilterDialog" of the settings store (default 0; any value but 0 or 1
// reads as 0), through the installed reader.
int ReadCropModePreference();
using CropModeReader = std::function<int()>;
// Replaces the reader (an empty one restores the settings-store reader) and returns the
// previous one, so tests never touch the user's settings.
CropModeReader SetCropModeReader(CropModeReader reader);

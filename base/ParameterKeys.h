// Keys and attribute codes shared by every filter, the filter mode key and the never-saved mark.
#pragma once

#include "base/FilterParameters.h"

namespace ParameterKeys {

// Attribute code: the key is never saved (left out of saveable copies and settings files).
constexpr ParameterKey kDoNotSave = FourCharCode("DNSe");
// Int key holding the mode a map is saved in; keys carrying that mode as an attribute are left out.
constexpr ParameterKey kFilterMode = FourCharCode("FiMO");

constexpr ParameterKey kCreateNewLayer = FourCharCode("NLnl");
constexpr ParameterKey kNewLayerFilterName = FourCharCode("NLfn");
constexpr ParameterKey kOutputIntensity = FourCharCode("Intn");
constexpr ParameterKey kSuppressFinalRendering = FourCharCode("QVsf");

constexpr ParameterKey kSettingName = FourCharCode("SEna");
constexpr ParameterKey kSettingCategory = FourCharCode("SEca");
constexpr ParameterKey kSettingDescription = FourCharCode("SEde");
constexpr ParameterKey kIsUserSetting = FourCharCode("SEus");
constexpr ParameterKey kSettingModified = FourCharCode("SEmo");
constexpr ParameterKey kLocalizedSettingNames = FourCharCode("SEls");
constexpr ParameterKey kLocalizedCategoryNames = FourCharCode("SElc");
constexpr ParameterKey kLocalizedDescriptions = FourCharCode("SEld");

// Crop rectangle in fractions of the image's width and height.
constexpr ParameterKey kCropLeft = FourCharCode("Sscl");
constexpr ParameterKey kCropTop = FourCharCode("Ssct");
constexpr ParameterKey kCropRight = FourCharCode("Sscr");
constexpr ParameterKey kCropBottom = FourCharCode("Sscb");

} // namespace ParameterKeys

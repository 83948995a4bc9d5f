// Parameter keys of the product filter and the values of its resize mode.
#pragma once

#include "base/FilterParameters.h"

namespace TolvanParameterKeys {

// The codes of the keys must stay distinct: two constants with the same code would still compile,
// but would name the same parameter.
constexpr ParameterKey kRenderRun = FourCharCode("RndR");
constexpr ParameterKey kAutoRotate = FourCharCode("SSa8");
constexpr ParameterKey kScripted = FourCharCode("SScp");
constexpr ParameterKey kValidHostParameters = FourCharCode("SSpv");
constexpr ParameterKey kDuplicateImage = FourCharCode("SSdi");
// The key is "SSsh", while its default value below is "Shsh"; the two are easily confused.
constexpr ParameterKey kMarker = FourCharCode("SSsh");
constexpr ParameterKey kOriginalWidth = FourCharCode("SSow");
constexpr ParameterKey kOriginalHeight = FourCharCode("SSoh");
constexpr ParameterKey kOriginalResolution = FourCharCode("SSor");
constexpr ParameterKey kWidthLastTouched = FourCharCode("SSwl");
// This key has the same code, "SSrm", as the value kCropAndResize below. One is used as a key and
// the other as a value, so they do not compete.
constexpr ParameterKey kRetargetMethod = FourCharCode("SSrm");
constexpr ParameterKey kWidth = FourCharCode("SSrw");
constexpr ParameterKey kHeight = FourCharCode("SSrh");
constexpr ParameterKey kResizedResolution = FourCharCode("SSrr");
constexpr ParameterKey kResizeUnit = FourCharCode("SSru");
constexpr ParameterKey kHeightPercentage = FourCharCode("SSph");
constexpr ParameterKey kWidthPercentage = FourCharCode("SSpw");
constexpr ParameterKey kSharpenAmount = FourCharCode("SSha");
// This code and the next two start with "Ss", not "SS" like their neighbours. Case counts, so
// evening out the spelling would change the keys.
constexpr ParameterKey kGrainAmount = FourCharCode("Ssgr");
constexpr ParameterKey kTextureAmount = FourCharCode("Ssta");
constexpr ParameterKey kJpegRepairAmount = FourCharCode("Ssar");
constexpr ParameterKey kOutputSharpeningRadius = FourCharCode("SSso");
constexpr ParameterKey kOutputSharpeningMethod = FourCharCode("SSom");
constexpr ParameterKey kOutputSharpeningAmount = FourCharCode("SSoa");
// Differs from the next key in its last letter only.
constexpr ParameterKey kDocumentSizePreset = FourCharCode("dcsz");
constexpr ParameterKey kDocumentSizeDisclosure = FourCharCode("dcso");
constexpr ParameterKey kSmartCropCenterX = FourCharCode("CCcx");
constexpr ParameterKey kSmartCropCenterY = FourCharCode("CCcy");

// Default of kMarker, which only travels in the maps; the automation plug-in puts the same value
// into its scripting event.
constexpr int kMarkerValue = FourCharCode("Shsh");

// Values of kRetargetMethod.
constexpr int kCropAndResize = FourCharCode("SSrm");
// The three method values resemble keys such as "SSrr" and "SSru", but have their meaning only as
// the content of kRetargetMethod.
constexpr int kResize = FourCharCode("SSrt");
constexpr int kStretch = FourCharCode("SSrs");

} // namespace TolvanParameterKeys

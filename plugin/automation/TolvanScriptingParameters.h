// The two records of an automation run: the event's settings, and what each filter run is sent.
#pragma once

#include "base/TolvanParameterKeys.h"
#include "plugin/hostabi/AutomationInterface.h"

#include <cstdint>
#include <string>

// Keys the event carries for whoever wrote it; the plug-in hands them back unchanged.
constexpr DescriptorKeyID kPassThroughLnKey = FourCC("Ssln");
constexpr DescriptorKeyID kPassThroughLcKey = FourCC("Sslc");
// The longest pass-through text kept, in bytes of UTF-8.
constexpr size_t kPassThroughMaxBytes = 1023;

// The product's size unit code that means percent (the value of 'SSru').
constexpr int32_t kSizeUnitPercent = 1;

// The event's settings: read from the event, changed by the filter's dialog, written back for
// the host to record. Initial values are those a run starts from.
struct TolvanUIScriptingParameters {
    // Canvas of the target document, in whole pixels once filled.
    int32_t documentWidth = 0;
    int32_t documentWidthUnit = static_cast<int32_t>(kUnitPixels);
    int32_t documentHeight = 0;
    int32_t documentHeightUnit = static_cast<int32_t>(kUnitPixels);
    double documentResolution = 300.0; // pixels per inch
    // The target: a host unit ID from the document, or the product's size unit code ('SSru') once
    // the event or the filter gives one; only targetHeightUnit == kSizeUnitPercent means percent.
    double targetWidth = 0.0;
    int32_t targetWidthUnit = 0;
    double targetHeight = 0.0;
    int32_t targetHeightUnit = 0;
    double targetResolution = 300.0;
    double heightPercent = 100.0;
    double widthPercent = 100.0;
    int32_t retargetMethod = TolvanParameterKeys::kCropAndResize;
    // Always true: a target side the event leaves out follows the document's proportions.
    bool keepProportions = true;
    bool duplicateImage = false;
    bool widthLastTouched = true;
    bool autoRotate = true;
    int32_t sharpenAmount = 0;
    int32_t grainAmount = 0;
    int32_t textureAmount = 0;
    int32_t jpegRepairAmount = 0;
    int32_t outputSharpenMethod = 0;
    int32_t outputSharpenAmount = 0;
    double outputSharpenRadius = 0.0;
    bool cropToRetarget = false;
    // Crop rectangle in fractions of the canvas.
    double cropTop = 0.0;
    double cropLeft = 0.0;
    double cropRight = 0.0;
    double cropBottom = 0.0;
    // The event runs without the filter's dialog.
    bool scripted = false;
    // The event's descriptor held at least one of the keys read.
    bool valid = false;
    // At most kPassThroughMaxBytes of UTF-8, cut on a character boundary.
    std::string passThroughLn;
    std::string passThroughLc;
    bool isUserSetting = false;
};

// What every filter run on a layer, mask or channel is sent, in whole pixels.
struct TolvanRenderScriptingParameters {
    int32_t originalWidth = 0;
    int32_t originalHeight = 0;
    double width = 0.0;
    double height = 0.0;
    double resolution = 300.0;
    bool keepProportions = false;
    int32_t retargetMethod = TolvanParameterKeys::kCropAndResize;
    int32_t sharpenAmount = 0;
    int32_t grainAmount = 0;
    int32_t textureAmount = 0;
    int32_t jpegRepairAmount = 0;
    // The share of the host's progress bar (0 to 1) that the next run fills.
    double progressStart = 0.0;
    double progressEnd = 1.0;
    int32_t outputSharpenMethod = 0;
    int32_t outputSharpenAmount = 0;
    double outputSharpenRadius = 0.0;
    bool scripted = false;
    bool cropToRetarget = false;
    bool cropAreaOnly = false;
    double cropTop = 0.0;
    double cropLeft = 0.0;
    double cropRight = 0.0;
    double cropBottom = 0.0;
};

// What the whole-image analysis of one render found, kept in the product's pipeline.
#pragma once

#include <cstdint>

// Written by the analysis stage's single task, read by the resize stage in a later stage of
// the same tile. Valid only while analysisDone is set; a full pipeline reset clears it.
struct WholeImageAnalysisResult {
    bool analysisDone = false;
    int32_t jpegGridPhaseX = 0; // JPEG 8 × 8 block grid phase
    int32_t jpegGridPhaseY = 0;
    float jpegBlockiness = 0;
    double smartCropCenterX = 0.5; // fractions of the image's width and height
    double smartCropCenterY = 0.5;
};

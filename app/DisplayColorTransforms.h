// Colour correction of preview blocks for the display, with Little CMS: from an image's ICC
// profile (sRGB when it has none) to the display profile the user names in the preferences.
#pragma once

#include "base/Image.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

// The top-level preference that names the display's ICC profile file; unset, unreadable or not an
// RGB profile means an sRGB display.
extern const char* const kDisplayProfilePreference;

// Holds one transform per pair of source and display profile, built on first use. GUI thread only.
class DisplayColorTransforms {
public:
    DisplayColorTransforms();
    ~DisplayColorTransforms();
    DisplayColorTransforms(const DisplayColorTransforms&) = delete;
    DisplayColorTransforms& operator=(const DisplayColorTransforms&) = delete;

    // Converts the colour samples of an RGB block (3 colour channels; alpha is left alone) from
    // sourceProfile (ICC bytes; empty for sRGB) to the display profile. out null: in place. out set:
    // block.Width() × block.Height() pixels, tightly packed, bytes blue, green, red, 255 (a Qt ARGB32
    // image); the block itself is not changed. Equal profiles (sRGB to sRGB among them) change
    // nothing. Blocks of another kind, and profile pairs no transform can be built for (a corrupt
    // profile), pass through uncorrected: out, when set, is still written, grey blocks as grey.
    void Correct(Image<uint8_t>& block, const QByteArray& sourceProfile, unsigned char* out);

    // The display profile's ICC bytes as the preference names it now; empty for sRGB.
    QByteArray DisplayProfile();
    // Number of profile pairs met so far (each with its transform, or none when it cannot be built).
    size_t CachedPairCount() const { return transforms.size(); }

private:
    struct TransformHandle;
    // The transform for the pair, or null when none can be built.
    TransformHandle* TransformFor(const QByteArray& sourceProfile, const QByteArray& displayProfile);

    std::map<std::pair<QByteArray, QByteArray>, std::unique_ptr<TransformHandle>> transforms;
    // The display profile file last read, so that it is read again only when it changes.
    QString displayPath;
    QDateTime displayModified;
    qint64 displaySize = -1;
    QByteArray displayBytes;
};

// Writes block's pixels into out as blue, green, red, 255 without any conversion (grey blocks as
// grey). out holds block.Width() × block.Height() × 4 bytes.
void WriteUncorrectedPixels(const Image<uint8_t>& block, unsigned char* out);

// Reviewed checksums of whole renders of a small scene over scales, texture, repair, grain and
// every output sharpening method, at both depths. A changed checksum means changed pixels:
// look at the new output (TOLVAN_GOLDEN_DUMP=<folder> writes each as PNG) before recording it.
#include "base/SampleTraits.h"
#include "testing/RenderHarness.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using testrender::ImageChecksum;
using testrender::MakeScene;
using testrender::RenderImage;
using testrender::RenderSpec;

namespace {

struct GoldenCase {
    const char* name;
    double scale;
    int texture;
    int repair;
    int grain;
    int method;
    uint64_t checksum8;
    uint64_t checksum16;
};

template <typename T> void Dump(const Image<T>& image, const char* name)
{
    const char* folder = std::getenv("TOLVAN_GOLDEN_DUMP");
    if (!folder)
        return;
    QImage picture(image.Width(), image.Height(), QImage::Format_RGB888);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            for (int k = 0; k < 3; ++k)
                picture.scanLine(y)[3 * x + k] = uint8_t(
                    std::lround(255.0 * image.At(x, y, k) / SampleTraits<T>::unitDouble));
    picture.save(QDir(folder).filePath(QString("%1-%2.png").arg(name).arg(8 * sizeof(T))));
}

template <typename T> uint64_t Render(const GoldenCase& c)
{
    const auto scene = MakeScene<T>(80, 60, false);
    RenderSpec spec;
    spec.outputWidth = int(std::lround(80 * c.scale));
    spec.outputHeight = int(std::lround(60 * c.scale));
    spec.textureAmount = c.texture;
    spec.jpegRepairAmount = c.repair;
    spec.grainAmount = c.grain;
    spec.outputSharpeningMethod = c.method;
    spec.outputSharpeningAmount = 2;
    spec.imageSeed = 77;
    spec.threadCount = 3;
    const auto out = RenderImage(*scene, spec);
    EXPECT_EQ(out.result, QVResult::kSuccess) << c.name;
    Dump(*out.image, c.name);
    return ImageChecksum(*out.image);
}

// clang-format off
const GoldenCase kCases[] = {
    // name          scale tex rep grain method 8-bit checksum       16-bit checksum
    {"reduce-half",      0.5,  0,  0,  0,    1, 0x70825f234b225c1aull, 0x122097c25c8ffbf4ull},
    {"one-to-one",       1.0,  0,  0,  0,    1, 0x201dee4ba1dbfb7cull, 0xfaec5185b1ed2321ull},
    {"enlarge-1.3",      1.3,  0,  0,  0,    1, 0xdd14e24f9c0d7125ull, 0xab68636752c977e9ull},
    {"enlarge-3",        3.0,  0,  0,  0,    1, 0xf45ef559045ecc7full, 0x48f67112f787834dull},
    {"texture-1.3",      1.3,  50, 0,  0,    1, 0xda052602d4098428ull, 0x18188c9c2b1f60beull},
    {"texture-3",        3.0,  50, 0,  0,    1, 0xef30898eac82679eull, 0x84036001e25650a6ull},
    {"repair-3",         3.0,  0,  50, 0,    1, 0x7cc73d1b8c8e2bdeull, 0x5a9c0723e837fe73ull},
    {"repair-half",      0.5,  0,  50, 0,    1, 0x70825f234b225c1aull, 0x122097c25c8ffbf4ull},
    {"grain-3",          3.0,  0,  0,  15,   1, 0x7aadb2098d25b749ull, 0x207cf77ce229e7c2ull},
    {"all-3",            3.0,  50, 50, 15,   1, 0x137c19a861827b07ull, 0xd921c4611b36b78cull},
    {"method0-1.3",      1.3,  0,  0,  0,    0, 0x072747d3d00f8839ull, 0x83775a43e17ed84aull},
    {"method2-1.3",      1.3,  0,  0,  0,    2, 0x10fbf6b3565cbe54ull, 0xfcfe9b88a6084b77ull},
    {"method3-1.3",      1.3,  0,  0,  0,    3, 0x7f2e83009dc7f744ull, 0xabcb0f98cd346256ull},
    {"method4-1.3",      1.3,  0,  0,  0,    4, 0xcd56672629580ca5ull, 0xb57f87f33270d5e8ull},
    {"method5-1.3",      1.3,  0,  0,  0,    5, 0x5891858f207e134cull, 0x23b6d6ffdde19516ull},
    {"method0-half",     0.5,  0,  0,  0,    0, 0x0f8d51134b427052ull, 0x9d4a262b1dcf5c91ull},
    {"method3-half",     0.5,  0,  0,  0,    3, 0x9df486d9542eb8dfull, 0x18a1ffd77c3ae155ull},
};
// clang-format on

} // namespace

TEST(RenderGolden, ChecksumsMatchTheReviewedOutputs)
{
    for (const GoldenCase& c : kCases) {
        const uint64_t sum8 = Render<uint8_t>(c);
        const uint64_t sum16 = Render<uint16_t>(c);
        EXPECT_EQ(sum8, c.checksum8) << c.name << " 8-bit: 0x" << std::hex << sum8;
        EXPECT_EQ(sum16, c.checksum16) << c.name << " 16-bit: 0x" << std::hex << sum16;
    }
}

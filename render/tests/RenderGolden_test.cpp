// Reviewed checksums of whole renders of small scenes over scales, texture, repair, grain and
// every output sharpening method, at both depths. A changed checksum means changed pixels:
// look at the new output (TOLVAN_GOLDEN_DUMP=<folder> writes each as PNG) before recording it.
#include "base/SampleTraits.h"
#include "testing/ImageBuilders.h"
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

template <typename T>
uint64_t Render(const Image<T>& scene, int width, int height, int texture, int repair, int grain, int method,
    const char* name)
{
    RenderSpec spec;
    spec.outputWidth = width;
    spec.outputHeight = height;
    spec.textureAmount = texture;
    spec.jpegRepairAmount = repair;
    spec.grainAmount = grain;
    spec.outputSharpeningMethod = method;
    spec.outputSharpeningAmount = 2;
    spec.imageSeed = 77;
    spec.threadCount = 3;
    const auto out = RenderImage(scene, spec);
    EXPECT_EQ(out.result, QVResult::kSuccess) << name;
    Dump(*out.image, name);
    return ImageChecksum(*out.image);
}

template <typename T> uint64_t Render(const GoldenCase& c)
{
    const auto scene = MakeScene<T>(80, 60, false);
    return Render(*scene, int(std::lround(80 * c.scale)), int(std::lround(60 * c.scale)), c.texture, c.repair,
        c.grain, c.method, c.name);
}

// A photograph saved as a coarse JPEG, 48 x 40: 8 x 8 blocks whose levels step by a multiple of
// stepHeight. In the top half the film's grain lies over the blocks; in the bottom half every block
// is flat, as a strongly compressed smooth area is. A step of 0.04 reads as mildly blocky (about
// 2.4 at 8 bits and 2.3 at 16 on the scale where repair starts at 1.5) and 0.02 as too little to
// repair (about 1.4 and 1.3).
template <typename T> std::shared_ptr<Image<T>> MakeBlockScene(double stepHeight)
{
    const int width = 48;
    const int height = 40;
    auto image = Image<T>::Create(IntRect(0, 0, width, height), PixelOrganization::MakeRGB(false));
    testimages::TestRandom random(99);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double level = 0.3 + stepHeight * (((x / 8) * 5 + (y / 8) * 3) % 7) / 6.0;
            for (int k = 0; k < 3; ++k) {
                const double grainOfFilm = (random.NextUnit() - 0.5) * 0.02;
                image->PixelAddress(x, y)[k]
                    = testimages::SampleFromFraction<T>(level + (y < height / 2 ? grainOfFilm : 0.0));
            }
        }
    }
    return image;
}

// Renders that reach what the table above does not: repair of mild blocking and of flat blocks,
// repair that must stay off, a reduction by clearly different factors each way (with texture and
// grain), and one whose factors differ too little to need two blur widths.
struct ExtraCase {
    const char* name;
    double blockStep; // the block scene's step; 0: the scene of the table above
    int width;
    int height;
    int texture;
    int repair;
    int grain;
    uint64_t checksum8;
    uint64_t checksum16;
};

template <typename T> uint64_t Render(const ExtraCase& c)
{
    const auto scene = c.blockStep > 0 ? MakeBlockScene<T>(c.blockStep) : MakeScene<T>(80, 60, false);
    return Render(*scene, c.width, c.height, c.texture, c.repair, c.grain, 1, c.name);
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
    {"repair-3",         3.0,  0,  50, 0,    1, 0x7cc73d1b8c8e2bdeull, 0x7f07a79a04b63c31ull},
    {"repair-half",      0.5,  0,  50, 0,    1, 0x70825f234b225c1aull, 0x122097c25c8ffbf4ull},
    {"grain-3",          3.0,  0,  0,  15,   1, 0x7aadb2098d25b749ull, 0x207cf77ce229e7c2ull},
    {"all-3",            3.0,  50, 50, 15,   1, 0x137c19a861827b07ull, 0x567a520a84a5bd2bull},
    {"method0-1.3",      1.3,  0,  0,  0,    0, 0x072747d3d00f8839ull, 0x83775a43e17ed84aull},
    {"method2-1.3",      1.3,  0,  0,  0,    2, 0x10fbf6b3565cbe54ull, 0xfcfe9b88a6084b77ull},
    {"method3-1.3",      1.3,  0,  0,  0,    3, 0x7f2e83009dc7f744ull, 0xabcb0f98cd346256ull},
    {"method4-1.3",      1.3,  0,  0,  0,    4, 0xcd56672629580ca5ull, 0xb57f87f33270d5e8ull},
    {"method5-1.3",      1.3,  0,  0,  0,    5, 0x5891858f207e134cull, 0x23b6d6ffdde19516ull},
    {"method0-half",     0.5,  0,  0,  0,    0, 0x0f8d51134b427052ull, 0x9d4a262b1dcf5c91ull},
    {"method3-half",     0.5,  0,  0,  0,    3, 0x9df486d9542eb8dfull, 0x18a1ffd77c3ae155ull},
};
// clang-format on

// clang-format off
const ExtraCase kExtraCases[] = {
    // name             step  width height tex rep grain 8-bit checksum     16-bit checksum
    {"blocks-mild-2",    0.04, 96,  80,    0,  50, 0,    0x8dfc17e9d9204f18ull, 0x07bedfb532d3091dull},
    {"blocks-faint-2",   0.02, 96,  80,    0,  50, 0,    0x0e05787851086ef6ull, 0xd04db713fbf06c96ull},
    {"stretch-reduce",   0,    40,  50,    50, 0,  15,   0xab15edea5f2561d6ull, 0x8eaa31f6e62cf534ull},
    {"near-even-reduce", 0,    40,  27,    0,  0,  0,    0xee13a99bf11dbf99ull, 0xabe779af6f467f8bull},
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

TEST(RenderGolden, ChecksumsOfBlockRepairAndUnevenReductionsMatchTheReviewedOutputs)
{
    for (const ExtraCase& c : kExtraCases) {
        const uint64_t sum8 = Render<uint8_t>(c);
        const uint64_t sum16 = Render<uint16_t>(c);
        EXPECT_EQ(sum8, c.checksum8) << c.name << " 8-bit: 0x" << std::hex << sum8;
        EXPECT_EQ(sum16, c.checksum16) << c.name << " 16-bit: 0x" << std::hex << sum16;
    }
}

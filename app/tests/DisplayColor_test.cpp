// Display colour correction with real Little CMS transforms: an untagged file on an sRGB display,
// a file tagged with a linear-light profile, a linear display profile, and profiles that cannot be
// used.
#include "app/DisplayColorTransforms.h"
#include "app/StandaloneHostAdapter.h"

#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// Linear light (gamma 1.0) with the sRGB primaries and white point.
const QString kLinearProfile = QStringLiteral(TOLVAN_TEST_DATA_DIR "/linear-srgb-primaries.icc");

std::shared_ptr<Image<uint8_t>> Block(uint8_t red, uint8_t green, uint8_t blue)
{
    auto block = Image<uint8_t>::Create(IntRect(0, 0, 5, 3), PixelOrganization::MakeRGB());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            block->At(x, y, 0) = red;
            block->At(x, y, 1) = green;
            block->At(x, y, 2) = blue;
        }
    }
    return block;
}

// Every pixel of the block is (red, green, blue) within tolerance.
::testing::AssertionResult BlockIs(const Image<uint8_t>& block, int red, int green, int blue, int tolerance)
{
    for (int y = 0; y < block.Height(); ++y) {
        for (int x = 0; x < block.Width(); ++x) {
            const int samples[3] = { block.At(x, y, 0), block.At(x, y, 1), block.At(x, y, 2) };
            const int expected[3] = { red, green, blue };
            for (int c = 0; c < 3; ++c) {
                if (std::abs(samples[c] - expected[c]) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c
                                                         << " is " << samples[c] << ", not " << expected[c];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Every 4-byte pixel of out is (blue, green, red, 255) within tolerance.
::testing::AssertionResult ArgbIs(
    const std::vector<unsigned char>& out, int red, int green, int blue, int tolerance)
{
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        const int expected[4] = { blue, green, red, 255 };
        for (int c = 0; c < 4; ++c) {
            if (std::abs(out[i + c] - expected[c]) > (c == 3 ? 0 : tolerance))
                return ::testing::AssertionFailure()
                    << "byte " << i + c << " is " << int(out[i + c]) << ", not " << expected[c];
        }
    }
    return ::testing::AssertionSuccess();
}

class DisplayColorTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QSettings().remove(QLatin1String(kDisplayProfilePreference));
        linearProfile = ReadFile(kLinearProfile);
        ASSERT_FALSE(linearProfile.isEmpty());
    }
    void TearDown() override { QSettings().remove(QLatin1String(kDisplayProfilePreference)); }

    // Selects a small TIFF file carrying icc (none when empty).
    void SelectFile(const QByteArray& icc)
    {
        const QString path = folder.filePath(QStringLiteral("file%1.tif").arg(fileCount++));
        TiffSpec spec;
        spec.icc = icc;
        ASSERT_TRUE(WriteTiff(path, spec));
        adapter.AddImageFiles({ path });
        ASSERT_TRUE(adapter.SetCurrentImage(adapter.GetImageIDs().last(), true));
    }

    QCoreApplication application { argc, argv };
    QTemporaryDir folder;
    QByteArray linearProfile;
    StandaloneHostAdapter adapter;
    int fileCount = 0;
};

TEST_F(DisplayColorTest, AnUntaggedFileOnAnSrgbDisplayIsUnchanged)
{
    SelectFile(QByteArray());
    auto block = Block(12, 128, 250);
    adapter.ColorCorrect(*block, Vector2<int>(0, 0), nullptr);
    EXPECT_TRUE(BlockIs(*block, 12, 128, 250, 0));

    std::vector<unsigned char> out(5 * 3 * 4, 0xCD);
    adapter.ColorCorrect(*block, Vector2<int>(0, 0), out.data());
    EXPECT_TRUE(ArgbIs(out, 12, 128, 250, 0));
    EXPECT_TRUE(BlockIs(*block, 12, 128, 250, 0));
}

TEST_F(DisplayColorTest, AFileInLinearLightShowsBrighterOnAnSrgbDisplay)
{
    SelectFile(linearProfile);
    auto block = Block(128, 128, 128);
    std::vector<unsigned char> out(5 * 3 * 4, 0);
    adapter.ColorCorrect(*block, Vector2<int>(0, 0), out.data());
    EXPECT_TRUE(ArgbIs(out, 188, 188, 188, 1));
    EXPECT_TRUE(BlockIs(*block, 128, 128, 128, 0)); // out set: the block stays as it was
    adapter.ColorCorrect(*block, Vector2<int>(0, 0), nullptr);
    EXPECT_TRUE(BlockIs(*block, 188, 188, 188, 1));
}

TEST_F(DisplayColorTest, ALinearDisplayProfileShowsSrgbDarker)
{
    QSettings().setValue(QLatin1String(kDisplayProfilePreference), kLinearProfile);
    SelectFile(QByteArray());
    auto block = Block(188, 188, 188);
    adapter.ColorCorrect(*block, Vector2<int>(0, 0), nullptr);
    EXPECT_TRUE(BlockIs(*block, 128, 128, 128, 1));

    // The same profile on both sides changes nothing.
    SelectFile(linearProfile);
    auto same = Block(40, 80, 120);
    adapter.ColorCorrect(*same, Vector2<int>(0, 0), nullptr);
    EXPECT_TRUE(BlockIs(*same, 40, 80, 120, 0));
}

TEST_F(DisplayColorTest, ProfilesThatCannotBeUsed)
{
    // A corrupt file profile: no transform, the block passes through and out is still written.
    SelectFile(FakeIccProfile());
    auto block = Block(30, 60, 90);
    std::vector<unsigned char> out(5 * 3 * 4, 0xCD);
    adapter.ColorCorrect(*block, Vector2<int>(0, 0), out.data());
    EXPECT_TRUE(ArgbIs(out, 30, 60, 90, 0));
    adapter.ColorCorrect(*block, Vector2<int>(0, 0), nullptr);
    EXPECT_TRUE(BlockIs(*block, 30, 60, 90, 0));

    // A display profile that is missing or not a profile means an sRGB display.
    SelectFile(QByteArray());
    for (const QString& display :
        { folder.filePath(QStringLiteral("missing.icc")), folder.filePath(QStringLiteral("file0.tif")) }) {
        QSettings().setValue(QLatin1String(kDisplayProfilePreference), display);
        auto srgb = Block(30, 60, 90);
        adapter.ColorCorrect(*srgb, Vector2<int>(0, 0), nullptr);
        EXPECT_TRUE(BlockIs(*srgb, 30, 60, 90, 0)) << display.toStdString();
    }
}

// A display profile file is read up to 16 MiB (a profile may carry large tables and padding);
// one byte more and it is not read at all, so the display counts as sRGB.
TEST_F(DisplayColorTest, ADisplayProfileIsReadUpTo16MiB)
{
    SelectFile(QByteArray());
    const qint64 limit = qint64(16) << 20;
    for (const qint64 size : { limit, limit + 1 }) {
        SCOPED_TRACE(size);
        QByteArray padded = linearProfile;
        padded.append(QByteArray(int(size - padded.size()), '\0'));
        const QString path = folder.filePath(QStringLiteral("display-%1.icc").arg(size));
        ASSERT_TRUE(WriteFile(path, padded));
        QSettings().setValue(QLatin1String(kDisplayProfilePreference), path);
        auto block = Block(188, 188, 188);
        adapter.ColorCorrect(*block, Vector2<int>(0, 0), nullptr);
        if (size == limit)
            EXPECT_TRUE(BlockIs(*block, 128, 128, 128, 1)) << "the linear display profile was not used";
        else
            EXPECT_TRUE(BlockIs(*block, 188, 188, 188, 0)) << "the oversized profile was used";
        QFile::remove(path);
    }
}

TEST(DisplayColorTransformsTest, OtherBlocksPassThroughAndTransformsAreCached)
{
    QCoreApplication application(argc, argv);
    const QByteArray linear = ReadFile(kLinearProfile);
    DisplayColorTransforms transforms;

    // A grey block is written as grey.
    auto grey = Image<uint8_t>::Create(IntRect(2, 2, 4, 3), PixelOrganization::MakeGray());
    grey->Fill(77);
    std::vector<unsigned char> out(2 * 1 * 4, 0);
    transforms.Correct(*grey, linear, out.data());
    EXPECT_TRUE(ArgbIs(out, 77, 77, 77, 0));
    EXPECT_EQ(transforms.CachedPairCount(), 0u);

    // RGB with alpha: the colour is corrected, alpha stays.
    auto withAlpha = Image<uint8_t>::Create(IntRect(0, 0, 3, 2), PixelOrganization::MakeRGB(true));
    withAlpha->Fill(128);
    transforms.Correct(*withAlpha, linear, nullptr);
    EXPECT_NEAR(withAlpha->At(2, 1, 0), 188, 1);
    EXPECT_EQ(withAlpha->At(2, 1, 3), 128);

    auto again = Block(128, 128, 128);
    transforms.Correct(*again, linear, nullptr);
    EXPECT_TRUE(BlockIs(*again, 188, 188, 188, 1));
    EXPECT_EQ(transforms.CachedPairCount(), 1u);
}

} // namespace

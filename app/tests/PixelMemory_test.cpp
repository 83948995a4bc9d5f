// The one judgement of a pixel size against the computer's memory, as a render's result meets it.
#include "app/PixelMemory.h"

#include "render/TileSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::int64_t kGiB = std::int64_t(1) << 30;

TEST(PixelMemory, AResultThisComputerCannotHoldIsNamedWithBothFigures)
{
    const std::int64_t desktop = std::int64_t(23.5 * double(kGiB));
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 180000, 101250, 3, desktop),
        "The result is too large for this computer: 180000 x 101250 pixels need 50.9 GB; this computer has 23.5 GB.");
    // 16-bit samples need twice the bytes: what fits at 8 bits may not at 16.
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 80000, 60000, 3, desktop), "");
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 80000, 60000, 6, desktop),
        "The result is too large for this computer: 80000 x 60000 pixels need 26.8 GB; this computer has 23.5 GB.");
    // No bound at all.
    EXPECT_EQ(PixelMemoryShortfall(PixelMemorySubject::Result, 300000, 300000, 6, 0), "");
}

TEST(PixelMemory, ANeedThatEqualsTheMemoryFitsAndOneByteMoreDoesNot)
{
    for (const PixelMemorySubject subject : { PixelMemorySubject::Image, PixelMemorySubject::Result }) {
        const std::uint64_t need = PixelMemoryNeed(80000, 60000, 3);
        ASSERT_EQ(need, 14400000000u);
        EXPECT_EQ(PixelMemoryShortfall(subject, 80000, 60000, 3, std::int64_t(need)).toStdString(), "");
        EXPECT_NE(PixelMemoryShortfall(subject, 80000, 60000, 3, std::int64_t(need) - 1).toStdString(), "");
    }
}

TEST(PixelMemory, TheNeedCountsPaddedRowsAndNeverWraps)
{
    // Rows are padded to whole 4 bytes: 3 pixels of 3 bytes take 12.
    EXPECT_EQ(PixelMemoryNeed(3, 10, 3), 120u);
    EXPECT_EQ(PixelMemoryNeed(0, 10, 3), 0u);
    EXPECT_EQ(PixelMemoryNeed(std::uint64_t(1) << 40, 2, 3), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(PixelMemoryNeed(2000000000, std::uint64_t(1) << 40, 8), std::numeric_limits<std::uint64_t>::max());
}

TEST(PixelMemory, ByDefaultThisComputersMemoryIsTheBound)
{
    const std::int64_t memory = GetPhysicalMemoryBytes();
    ASSERT_GT(memory, 0);
    // The largest result a render may have, at 16 bits: about 503 GB.
    const std::uint64_t need = PixelMemoryNeed(300000, 300000, 6);
    if (need <= static_cast<std::uint64_t>(memory))
        GTEST_SKIP() << "this computer holds " << memory << " bytes";
    const QString reason = PixelMemoryShortfall(PixelMemorySubject::Result, 300000, 300000, 6);
    EXPECT_TRUE(reason.startsWith("The result is too large for this computer: 300000 x 300000 pixels need 502.9 GB"))
        << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(QStringLiteral("this computer has %1 GB.")
                                    .arg(double(memory) / double(kGiB), 0, 'f', 1)))
        << reason.toStdString();
}

} // namespace

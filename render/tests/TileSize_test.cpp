// Tile side from memory and speed preference, the memory query and the cgroup limit lookup.
#include "render/TileSize.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Memory sizes in the cases are written in MiB, while ComputeTileEdgeLength takes bytes, so each
// is multiplied by this.
constexpr std::int64_t kMiB = 1 << 20;

// The factor is a percentage of speed preference and the side is in pixels.
struct TileCase {
    std::int64_t memoryMiB;
    int factor;
    int expectedSide;
};

TEST(TileSizeTest, ProductArgumentsFollowTheMemoryTable)
{
    // The sides agree with 2000 * sqrt(memory in MiB * share / 360), raised to a multiple of 16
    // and to at least 512. At 8192 MiB and factor 0 the share is 0.05, or 409.6 MiB, which gives
    // 2133.3 and so 2144. At factor 50 the share is 0.4, which gives 6034 and so 6048.
    const TileCase cases[] = {
        { 0, 50, 512 }, { 0, 0, 512 }, { 0, 100, 512 }, //
        { 512, 50, 1520 }, { 1024, 50, 2144 }, { 2048, 50, 3024 }, { 4096, 50, 4272 }, //
        { 8192, 50, 6048 }, { 8192, 0, 2144 }, { 8192, 100, 8272 }, //
        { 16384, 50, 8544 }, { 32768, 50, 12080 }, //
        // Factors are not clamped; one that makes the share negative leaves no real root.
        { 8192, -10, 512 }, { 8192, -1000, 512 }, { 1, 50, 512 },
    };
    for (const TileCase& c : cases) {
        // The fraction moves the share from 0.05 at 0 to 0.75 at 1, so 50 becomes 0.05 + 0.5 * 0.7
        // = 0.4.
        const float t = static_cast<float>(c.factor) * 0.01f;
        EXPECT_EQ(ComputeTileEdgeLength(2000, 360, t, 0.05f, 0.75f, c.memoryMiB * kMiB), c.expectedSide)
            << c.memoryMiB << " MiB, factor " << c.factor;
    }
}

TEST(TileSizeTest, SideIsRaisedToAMultipleOf16)
{
    // With one MiB, a share of 1 and b = 1 the side is exactly a.
    EXPECT_EQ(ComputeTileEdgeLength(2144, 1, 1.0f, 1.0f, 1.0f, kMiB), 2144);
    // 2133 lies between 133 * 16 = 2128 and 134 * 16 = 2144 and goes up, although 2128 is nearer.
    EXPECT_EQ(ComputeTileEdgeLength(2133, 1, 1.0f, 1.0f, 1.0f, kMiB), 2144);
    EXPECT_EQ(ComputeTileEdgeLength(2145, 1, 1.0f, 1.0f, 1.0f, kMiB), 2160);
    EXPECT_EQ(ComputeTileEdgeLength(511, 1, 1.0f, 1.0f, 1.0f, kMiB), 512);
}

TEST(TileSizeTest, DegenerateArgumentsGiveADefinedSide)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ComputeTileEdgeLength(2000, 360, nan, 0.05f, 0.75f, 8192 * kMiB), 512);
    // Zero memory over a zero divisor has no defined quotient and gets the smallest side, as NaN
    // does.
    EXPECT_EQ(ComputeTileEdgeLength(2000, 0, 0.5f, 0.05f, 0.75f, 0), 512);
    // With memory present the zero divisor makes the side unbounded. It must come back as a large
    // positive multiple of 16, not as an overflowed int.
    const int huge = ComputeTileEdgeLength(2000, 0, 0.5f, 0.05f, 0.75f, 8192 * kMiB);
    EXPECT_EQ(huge % 16, 0);
    EXPECT_GT(huge, 1 << 30);
    EXPECT_EQ(ComputeTileEdgeLength(2000, 360, inf, 0.05f, 0.75f, 8192 * kMiB), huge);
    // Here the side is finite but far beyond the range of int, and it ends at the same upper bound
    // as infinity.
    EXPECT_EQ(ComputeTileEdgeLength(100000, 360, 1e9f, 0.05f, 0.75f, INT64_MAX), huge);
}

TEST(TileSizeTest, PhysicalMemoryIsPositiveWholeMiB)
{
    const std::int64_t bytes = GetPhysicalMemoryBytes();
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(bytes % kMiB, 0);
    // The memory argument is left out, so the default applies. Its value depends on the machine,
    // hence only the lower bound is checked.
    EXPECT_GE(ComputeTileEdgeLength(2000, 360, 0.5f, 0.05f, 0.75f), 512);
}

TEST(TileSizeTest, CgroupLimitText)
{
    EXPECT_EQ(ParseCgroupMemoryLimit("1073741824\n"), std::optional<std::int64_t>(1073741824));
    // This is 2^63 - 4096, which still fits in 64 signed bits and is returned as a number, not as
    // "no limit".
    EXPECT_EQ(ParseCgroupMemoryLimit("9223372036854771712"), std::optional<std::int64_t>(9223372036854771712));
    // Text that is not wholly a positive number within 64 bits counts as no limit: "12ab" is not
    // read as 12, and the twenty nines overflow.
    for (const char* unlimited : { "max\n", "", "\n", "abc", "-5", "12ab", "0", "99999999999999999999" })
        EXPECT_EQ(ParseCgroupMemoryLimit(unlimited), std::nullopt) << unlimited;
}

TEST(TileSizeTest, CgroupLimitFilesCoverTheProcessGroupAndItsAncestors)
{
    using Files = std::vector<std::string>;
    EXPECT_EQ(CgroupMemoryLimitFiles("0::/\n"), Files { "/sys/fs/cgroup/memory.max" });
    // The process's own group comes first, then each parent up to the root, since a limit on an
    // ancestor binds the process too.
    EXPECT_EQ(CgroupMemoryLimitFiles("0::/user.slice/session-2.scope\n"),
        (Files { "/sys/fs/cgroup/user.slice/session-2.scope/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
            "/sys/fs/cgroup/memory.max" }));
    // In the older layout only the line whose controller list contains "memory" counts, and the
    // files lie below that controller's own folder.
    EXPECT_EQ(CgroupMemoryLimitFiles("9:name=systemd:/\n4:cpu,memory:/box/a\n1:cpu:/\n"),
        (Files { "/sys/fs/cgroup/memory/box/a/memory.limit_in_bytes",
            "/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.limit_in_bytes" }));
    // The controller name must match whole, and a path must start with a slash.
    EXPECT_TRUE(CgroupMemoryLimitFiles("garbage\n4:memorybank:/x\n0::relative\n").empty());
}

TEST(TileSizeTest, FavorSpeedFactorComesFromTheInstalledReader)
{
    // The reader is shared by the whole process, so the previous one is put back for later tests.
    const FavorSpeedFactorReader previous = SetFavorSpeedFactorReader([] { return 100; });
    EXPECT_EQ(ReadFavorSpeedFactor(), 100);
    SetFavorSpeedFactorReader(previous);
}

TEST(TileSizeTest, FavorSpeedFactorDefaultsTo50InTheSettingsStore)
{
    // A settings folder of the test's own; the user's settings are never touched.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The path must be set before a QSettings object is made, as existing objects keep theirs.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QCoreApplication::setOrganizationName("TileSizeTest");
    QCoreApplication::setApplicationName("tilesize");
    // An empty reader makes the lookup go to the settings store, which has no value yet.
    SetFavorSpeedFactorReader({});
    EXPECT_EQ(ReadFavorSpeedFactor(), 50);
    QSettings().setValue("Favor Speed Factor", 20);
    EXPECT_EQ(ReadFavorSpeedFactor(), 20);
    // A hand-edited value is held to 0..100; one that is no number reads as the default.
    QSettings().setValue("Favor Speed Factor", 250);
    EXPECT_EQ(ReadFavorSpeedFactor(), 100);
    QSettings().setValue("Favor Speed Factor", "fast");
    EXPECT_EQ(ReadFavorSpeedFactor(), 50);
}

} // namespace

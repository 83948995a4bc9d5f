// The 16-bit sample scale conversions: from the file's scale against its defining quotient, and
// whole rows to the file's scale against the per-sample form.
#include "app/CodecSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(CodecSupport, FileScaleSamplesMapByTheRoundedQuotient)
{
    // Every value, one by one and as a row long enough for the wide loop, then short rows from
    // every start so that the ends are covered too.
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint16_t>(i);
    std::vector<uint16_t> out(all.size());
    CodecSupport::FileToInternal16Row(all.data(), out.data(), all.size());
    for (uint32_t v = 0; v <= 65535; ++v) {
        const uint32_t quotient = (v * 32768u + 32768u) / 65535u;
        ASSERT_EQ(CodecSupport::FileToInternal16(static_cast<uint16_t>(v)), quotient) << "value " << v;
        ASSERT_EQ(out[v], quotient) << "row, value " << v;
    }

    const uint16_t values[] = { 0, 1, 2, 65534, 65535, 32767, 32768, 65533, 12345, 40001, 65534 };
    for (size_t start = 0; start < 4; ++start) {
        for (size_t n = 0; n + start <= 11; ++n) {
            std::vector<uint16_t> row(n + 1, 7);
            CodecSupport::FileToInternal16Row(values + start, row.data(), n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(row[i], CodecSupport::FileToInternal16(values[start + i])) << n << " " << i;
            EXPECT_EQ(row[n], 7) << "wrote past the row, n " << n;
        }
    }
}

TEST(CodecSupport, RowConversionToFileScaleMatchesEachSample)
{
    // Every 16-bit value (those above 32768 count as 32768), in a row long enough for the
    // wide loop, then every short length and start so that the ends are covered too.
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint16_t>(i);
    std::vector<uint16_t> out(all.size());
    CodecSupport::InternalToFile16Row(all.data(), out.data(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(out[i], CodecSupport::InternalToFile16(all[i])) << "value " << i;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[32768], 65535);
    EXPECT_EQ(out[65535], 65535);

    const uint16_t values[] = { 0, 1, 16383, 16384, 16385, 32767, 32768, 32769, 65535, 12345, 20000 };
    for (size_t start = 0; start < 4; ++start) {
        for (size_t n = 0; n + start <= 11; ++n) {
            std::vector<uint16_t> row(n + 1, 7);
            CodecSupport::InternalToFile16Row(values + start, row.data(), n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(row[i], CodecSupport::InternalToFile16(values[start + i])) << n << " " << i;
            EXPECT_EQ(row[n], 7) << "wrote past the row, n " << n;
        }
    }
}

// Result codes and their mapping to and from the render exceptions.
#include "base/ImageSizeException.h"
#include "base/QVResult.h"
#include "base/RenderException.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

// Pins both directions of the mapping: ThrowIfNotSucceeded turns codes into exceptions, and
// RunCapturingResult turns whatever a callable throws back into a code. Zero passes, 1 raises the
// abort exception, -108 raises std::bad_alloc, and the other codes tried raise RenderException. On
// the way back, failures other than an abort or bad_alloc end as kFailed.
TEST(QVResult, ThrowIfNotSucceededRaisesTheMatchingException)
{
    EXPECT_NO_THROW(QVResult(0).ThrowIfNotSucceeded());
    EXPECT_THROW(QVResult(1).ThrowIfNotSucceeded(), RenderAbortException);
    EXPECT_THROW(QVResult(-108).ThrowIfNotSucceeded(), std::bad_alloc);
    // Out of memory must stay apart from every other failure.
    try {
        QVResult(-108).ThrowIfNotSucceeded();
    } catch (const RenderException&) {
        FAIL() << "out of memory surfaced as a render failure";
    } catch (const std::bad_alloc&) {
    }
    // Neighbours of the special codes, such as 2 beside 1 and -109 beside -108, must land on the
    // plain render failure. The abort handler stands first because the base handler would also
    // catch that derived type.
    for (int code : { -1, -2, 2, -109, 12345 }) {
        try {
            QVResult(code).ThrowIfNotSucceeded();
            FAIL() << code << " did not throw";
        } catch (const RenderAbortException&) {
            FAIL() << code << " was taken for an abort";
        } catch (const RenderException&) {
        }
    }
}

TEST(QVResult, AbortIsARenderException)
{
    EXPECT_THROW(QVResult(QVResult::kAborted).ThrowIfNotSucceeded(), RenderException);
}

TEST(QVResult, ExceptionsMapBackToCodes)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*work)();
        int32_t code;
    };
    const Case cases[] = {
        { "returns", [] {}, QVResult::kSuccess },
        { "abort", [] { throw RenderAbortException(); }, QVResult::kAborted },
        { "bad_alloc", [] { throw std::bad_alloc(); }, QVResult::kOutOfMemory },
        { "render failure", [] { throw RenderException(); }, QVResult::kFailed },
        { "size refusal", [] { throw ImageSizeException("too large"); }, QVResult::kFailed },
        { "std exception", [] { throw std::runtime_error("x"); }, QVResult::kFailed },
        { "non-standard", [] { throw 42; }, QVResult::kFailed },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunCapturingResult(c.work).code, c.code) << c.name;
}

TEST(QVResult, RoundTripThroughTheException)
{
    // kSuccess throws nothing, so there the code comes from the callable's normal return.
    for (int32_t code : { QVResult::kSuccess, QVResult::kAborted, QVResult::kFailed, QVResult::kOutOfMemory })
        EXPECT_EQ(RunCapturingResult([code] { QVResult(code).ThrowIfNotSucceeded(); }), QVResult(code))
            << code;
}

} // namespace

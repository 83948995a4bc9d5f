// Result codes of image and render work, and their mapping to and from exceptions.
#pragma once

#include <cstdint>
#include <utility>

// 0 success, 1 aborted, -1 failed, -108 out of memory. Inside the work failures travel as
// exceptions; at thread and process boundaries they become a QVResult.
class QVResult {
public:
    static constexpr int32_t kSuccess = 0;
    static constexpr int32_t kAborted = 1;
    static constexpr int32_t kFailed = -1;
    static constexpr int32_t kOutOfMemory = -108;

    constexpr QVResult(int32_t resultCode = kSuccess) noexcept
        : code(resultCode)
    {
    }

    constexpr int32_t Code() const noexcept { return code; }
    constexpr bool Succeeded() const noexcept { return code == kSuccess; }
    friend constexpr bool operator==(QVResult a, QVResult b) noexcept { return a.code == b.code; }
    friend constexpr bool operator!=(QVResult a, QVResult b) noexcept { return a.code != b.code; }

    // 0 returns; 1 throws RenderAbortException; -108 throws std::bad_alloc; any other code
    // throws RenderException.
    void ThrowIfNotSucceeded() const;

    // The code of the exception in flight; call only inside a catch block.
    // RenderAbortException gives 1, std::bad_alloc -108, anything else -1.
    static QVResult FromCurrentException() noexcept;

    int32_t code;
};

// Runs work and returns 0 when it returns normally, or the code of the exception it threw.
// No exception leaves.
template <typename Work> QVResult RunCapturingResult(Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
        return QVResult(QVResult::kSuccess);
    } catch (...) {
        return QVResult::FromCurrentException();
    }
}

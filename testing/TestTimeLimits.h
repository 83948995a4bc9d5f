#pragma once

// How long a test may wait for a program or a run it drives before it fails with the reason: the
// limit a normal build needs with a margin, times the sanitizer build's slowdown (a render under
// AddressSanitizer takes several times as long, more on a small, busy machine).
namespace test_time {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif

constexpr int LimitMs(int normalBuildMs)
{
    return normalBuildMs * kSlowdown;
}

} // namespace test_time

// Runs a test body once per instruction set that the engine's run-time dispatched kernels were
// built for, so that each of them is compared with the plain form.
#pragma once

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>

namespace testsupport {

// Calls f with each instruction set the kernels were built for and the machine has (the
// widest, and every narrower one down to the portable fallback), then restores the normal
// choice. Failures name the instruction set.
template <class F> void ForEachInstructionSet(F f)
{
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        f();
    }
    hwy::SetSupportedTargetsForTest(0);
}

} // namespace testsupport

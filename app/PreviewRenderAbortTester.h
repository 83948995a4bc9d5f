// The abort tester of one preview pass: set by the GUI thread, polled by the pass's tasks.
#pragma once

#include "base/AbortTester.h"

#include <atomic>
#include <cstdint>

class PreviewRenderAbortTester : public AbortTester {
public:
    bool IsAborted() override { return cancelled.load(std::memory_order_relaxed) != 0; }
    void Set(bool value) { cancelled.store(value ? 1 : 0, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> cancelled { 0 };
};

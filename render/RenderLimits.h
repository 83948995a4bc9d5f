// Limits that every render checks before it allocates anything.
#pragma once

// Longest output side, in pixels, that a render accepts. Larger or non-finite target sizes
// are refused up front rather than failing deep inside an allocation.
constexpr int kMaxRenderSide = 300000;

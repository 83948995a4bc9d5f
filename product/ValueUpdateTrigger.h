// Why a document size changed: the reason that travels with every size signal of the editor.
#pragma once

#include <cstdint>

namespace ValueUpdateTrigger {

using source_type = std::int32_t;

// The user changed the size directly (typed a side, pressed swap or reset); also the size
// model's own swap and reset.
constexpr source_type kUserEdit = 0;
// The size view refreshed its fields from the model without a change of value.
constexpr source_type kViewRefresh = 1;
// The size view reloaded the model from the parameter map (setting, preset, image, undo, redo).
constexpr source_type kReloadedFromParameters = 2;
// The resolution changed and a side shown in a physical unit followed it.
constexpr source_type kResolutionFollowed = 3;
// The size model recomputed one side to keep the original's aspect ratio.
constexpr source_type kAspectRatioKept = 4;

} // namespace ValueUpdateTrigger

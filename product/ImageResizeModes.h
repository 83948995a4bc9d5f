// The resize mode of the product editor: the value of the retarget-method parameter.
#pragma once

#include "base/TolvanParameterKeys.h"

#include <cstdint>

namespace ImageResizeModes {

// A four-character code: TolvanParameterKeys::kCropAndResize (the crop rectangle is resized to
// the document size), kResize (proportional; the size model keeps the original's aspect ratio)
// or kStretch (stretched to the document size). The size model treats every code other than
// kResize as "width and height independent".
using mode_type = std::int32_t;

} // namespace ImageResizeModes

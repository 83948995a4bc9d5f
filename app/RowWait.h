// How an image writer waits for the rows of an image that is still being rendered.
#pragma once

#include <functional>

// Called by a writer before it reads row n - 1 (rows counted from the image's top): blocks
// until at least the first n rows are final and returns how many are, or returns fewer than
// n when they never will be (the render failed or was aborted), and the writer then stops
// with an error. Once it asks for n rows, the writer never reads a row above n - 1 again, so
// the caller may let go of them. An empty RowWait means the whole image is final already.
using RowWait = std::function<int(int rows)>;

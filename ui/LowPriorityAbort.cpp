// The cancellation of the filter window's batch-thumbnail renders.
#include "ui/LowPriorityAbort.h"

LowPriorityAbort::~LowPriorityAbort() = default;

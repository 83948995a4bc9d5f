// The process-wide preview read counter.
#include "app/PreviewReadDepth.h"

int gPreviewReadDepth = 0;

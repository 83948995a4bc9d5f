// Meta-object of the host adapter interface (generated from the header).
#include "app/IHostAdapter.h"

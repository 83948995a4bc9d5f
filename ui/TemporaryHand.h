// Whether the space bar holds the temporary hand tool, for every view of the process that asks.
#pragma once

// GUI thread only. The filter window sets it while space is held and clears it on release or
// when the application is deactivated.
bool IsTemporaryHandActive();
void SetTemporaryHandActive(bool active);

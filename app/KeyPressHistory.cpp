// Fresh key presses told from repeats and from keys held since they went down elsewhere.
#include "app/KeyPressHistory.h"

bool KeyPressHistory::Pressed(int key, unsigned long timestamp, bool autoRepeat)
{
    KeyState& state = keys[key];
    const bool repeatOfRelease = timestamp != 0 && state.released && state.releasedAt == timestamp;
    const bool fresh = !autoRepeat && !state.down && !repeatOfRelease;
    state.down = true;
    return fresh;
}

void KeyPressHistory::Released(int key, unsigned long timestamp)
{
    KeyState& state = keys[key];
    state.down = false;
    state.released = true;
    state.releasedAt = timestamp;
}

void KeyPressHistory::Forget()
{
    keys.clear();
}

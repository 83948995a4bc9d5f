// Which key presses a window may act on: only a fresh press, never a repeat of a held key.
#pragma once

#include <map>

// Fed every key press and release as the window system delivers them to the application's
// windows, in order, each once. A press is fresh unless it is an auto-repeat: flagged as one,
// or arriving at the very time of the same key's last release (the window system repeats a held
// key as a release and a press of one time stamp, which the toolkit does not always recognise),
// or arriving while the key is still down since an earlier press, which may have gone to another
// window (a box that closed on it). Time stamp 0 means unknown (synthesised events) and never
// matches. Once the application has lost the keyboard the releases go elsewhere: Forget counts
// every key as up again, so the next press is fresh. GUI thread.
class KeyPressHistory {
public:
    // A press of key; true when fresh.
    bool Pressed(int key, unsigned long timestamp, bool autoRepeat);
    void Released(int key, unsigned long timestamp);
    // Every key up, with no release remembered.
    void Forget();

private:
    struct KeyState {
        bool down = false;
        bool released = false;
        unsigned long releasedAt = 0;
    };
    std::map<int, KeyState> keys;
};

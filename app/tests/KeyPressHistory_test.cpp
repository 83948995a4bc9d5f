// Fresh key presses told from repeats, from the window system's repeat pairs and from keys held
// since they went down elsewhere; and a key whose release went to another application.
#include "app/KeyPressHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
    bool press;
    int key;
    unsigned long timestamp;
    bool autoRepeat = false;
    bool forget = false; // the application lost the keyboard before this step
};

constexpr int kReturn = 0x01000004;
constexpr int kEscape = 0x01000000;

// Each press of the steps, fresh or not.
std::vector<bool> Freshness(const std::vector<Step>& steps)
{
    KeyPressHistory history;
    std::vector<bool> fresh;
    for (const Step& step : steps) {
        if (step.forget)
            history.Forget();
        if (step.press)
            fresh.push_back(history.Pressed(step.key, step.timestamp, step.autoRepeat));
        else
            history.Released(step.key, step.timestamp);
    }
    return fresh;
}

TEST(KeyPressHistory, TellsAFreshPressFromARepeatOrAKeyHeldSinceEarlier)
{
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<bool> fresh;
    } cases[] = {
        { "a press, a release, a press", { { true, kReturn, 10 }, { false, kReturn, 20 }, { true, kReturn, 30 } },
            { true, true } },
        { "a press while the key is down since an earlier one", { { true, kReturn, 10 }, { true, kReturn, 50 } },
            { true, false } },
        { "a press flagged as a repeat", { { true, kReturn, 10, true } }, { false } },
        { "the window system's repeat: a release and a press of one time stamp",
            { { true, kReturn, 10 }, { false, kReturn, 40 }, { true, kReturn, 40 } }, { true, false } },
        { "unknown time stamps never make a repeat pair",
            { { true, kReturn, 0 }, { false, kReturn, 0 }, { true, kReturn, 0 } }, { true, true } },
        { "another key held does not matter", { { true, kEscape, 10 }, { true, kReturn, 20 } }, { true, true } },
        { "the release went to another application: its next press is fresh",
            { { true, kReturn, 10 }, { true, kReturn, 90, false, true } }, { true, true } },
        { "forgotten, a release of the same time stamp is no repeat pair",
            { { true, kReturn, 10 }, { false, kReturn, 40 }, { true, kReturn, 40, false, true } }, { true, true } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Freshness(c.steps), c.fresh) << c.what;
}

} // namespace

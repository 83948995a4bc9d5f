// The alerts of the application when it has windows: message boxes, each informative one also on
// stderr, and held back while the editor is being filled before it is first shown.
#pragma once

#include "ui/MessageBoxAlertPresenter.h"

#include <mutex>
#include <vector>

// An alert without buttons of its own (a notice, such as a photograph that cannot be loaded) is
// written to stderr as "<product>: <text>" and shown in a box; one that asks a question is only
// shown. While held back, notices are written to stderr and kept instead of shown, answered 0, so
// that they can be shown together once it is known what the window will hold. Any thread (off the
// GUI thread the box becomes the console line, as for the message-box presenter).
class EditorAlertPresenter : public MessageBoxAlertPresenter {
public:
    int Present(const AlertRequest& request) override;

    // Starts holding notices back.
    void HoldBack();
    // Ends holding back and returns what was held, oldest first.
    std::vector<AlertRequest> TakeHeldBack();

private:
    std::mutex mutex;
    bool holding = false;
    std::vector<AlertRequest> held;
};

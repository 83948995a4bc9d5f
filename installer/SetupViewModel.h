// The texts of the frame's forward and back buttons for the current state.
#pragma once

#include <QString>

class InstallStateController;

class SetupViewModel {
public:
    explicit SetupViewModel(const InstallStateController& stateController);

    // "finish" on the result page (state 4), "continue" elsewhere.
    QString goForwardText() const;
    // "quit" on the licence page (state 0), "go_back" elsewhere.
    QString goBackwardsText() const;

private:
    const InstallStateController& stateController;
    QString continueText;
    QString quitText;
    QString installAgainText;
    QString goBackText;
    QString finishText;
};

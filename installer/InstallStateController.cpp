// The installer's step state machine.
#include "installer/InstallStateController.h"

#include "installer/StepController.h"

// Holds the step number, starts it at 0 and otherwise moves it only when the page's controller
// agrees.
InstallStateController::InstallStateController(int installType, QObject* parent)
    : QObject(parent)
    , type(installType)
{
}

void InstallStateController::gotoStartingState()
{
    changeState(0);
}

void InstallStateController::advanceStateWithStepController(StepController* stepController)
{
    // A state without a controller cannot be left.
    if (stepController && stepController->canProceed(1))
        changeState(state + 1);
}

void InstallStateController::retreatStateWithStepController(StepController* stepController)
{
    // From 4 the way back leads to 1, past 3 and 2; from 0 it leads to -1.
    if (stepController && stepController->canProceed(-1))
        changeState(state == 4 ? 1 : state - 1);
}

void InstallStateController::changeState(int newState)
{
    const int oldState = state;
    // Stored before the signal, so a slot that calls currentState() gets the new state.
    state = newState;
    emit stateDidChange(oldState);
}

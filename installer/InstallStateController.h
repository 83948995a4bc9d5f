// The installer's step state: -1 before the start and to quit, 0 to 4 a page, 5 finished.
#pragma once

#include <QObject>

class StepController;

class InstallStateController : public QObject {
    Q_OBJECT
public:
    explicit InstallStateController(int installType, QObject* parent = nullptr);

    int currentState() const { return state; }
    int installType() const { return type; }

    // Sets state 0 and announces the change from -1.
    void gotoStartingState();
    // Asks the page canProceed(+1); on yes the state goes one up.
    void advanceStateWithStepController(StepController* stepController);
    // Asks the page canProceed(-1); on yes the state goes one down, except that 4 goes to 1.
    void retreatStateWithStepController(StepController* stepController);

signals:
    // Emitted synchronously after every change; the new state is currentState().
    void stateDidChange(int oldState);

private:
    void changeState(int newState);

    int state = -1;
    int type = 0;
};

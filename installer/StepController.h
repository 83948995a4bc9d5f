// What every installer page's controller answers to the frame.
#pragma once

#include <QObject>

class ISetup;
class StepModel;

// A page announces a change of the frame's values ("enableForward", ...) through
// ISetup::announce().
class StepController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StepController() override;

    // Whether the forward and back buttons are enabled while the page is current.
    virtual bool enableForward() const = 0;
    virtual bool enableBackward() const = 0;
    // Asked before every state change: +1 forward, -1 back. False blocks the change.
    virtual bool canProceed(int direction) = 0;
    // Sent to the page being left; delta is the new state minus the old.
    virtual void didProceed(int delta) = 0;
    // Sent to the page being entered, with its model, the frame and the new state minus the old.
    virtual void didEnterWithModel(StepModel* model, ISetup* mainController, int direction) = 0;
    // The frame's custom-install button, forwarded when the page answers it.
    virtual bool answersButtonPressed() const { return false; }
    virtual void buttonPressed() { }
};

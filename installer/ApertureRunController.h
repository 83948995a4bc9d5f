// The page that starts the installed stand-alone application once, hidden, and ends it again.
// The frame never adds this page to its steps.
#pragma once

#include "installer/StepController.h"

class ApertureRunController : public StepController {
    Q_OBJECT
public:
    explicit ApertureRunController(QObject* parent = nullptr);

    bool enableForward() const override { return true; }
    bool enableBackward() const override { return true; }
    bool canProceed(int) override { return true; }
    // Starts the first item of the payload's "Standalone" folder at its installed place with
    // "-no-ui"; when it started, waits 2 seconds and ends it.
    void didProceed(int delta) override;
    void didEnterWithModel(StepModel* model, ISetup* mainController, int direction) override;

private:
    ISetup* mainController = nullptr;
};

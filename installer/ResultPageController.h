// The result page: shows success or failure; finish ends the wizard, back is disabled.
#pragma once

#include "installer/StepController.h"

class ResultPageController : public StepController {
    Q_OBJECT
public:
    explicit ResultPageController(QObject* parent = nullptr);

    bool enableForward() const override { return true; }
    bool enableBackward() const override { return false; }
    bool canProceed(int) override { return true; }
    void didProceed(int delta) override;
    // Chooses the success or failure text from the frame's successfulInstall.
    void didEnterWithModel(StepModel* model, ISetup* mainController, int direction) override;
};

// The licence page: forward asks for agreement until the user has agreed; back quits.
#pragma once

#include "installer/StepController.h"

class AlertPresenter;

class LicenseController : public StepController {
    Q_OBJECT
public:
    explicit LicenseController(QObject* parent = nullptr);

    bool enableForward() const override { return true; }
    bool enableBackward() const override { return true; }
    // Back is always allowed. Forward is allowed once agreed; until then it runs the agreement
    // alert: "agree_button" agrees and moves on, "disagree_button" stays.
    bool canProceed(int direction) override;
    void didProceed(int delta) override;
    void didEnterWithModel(StepModel* model, ISetup* mainController, int direction) override;

    bool agreed() const { return hasAgreed; }
    // The same alert answered as a sheet: the first button's code (1000) agrees.
    void sheetDidEnd(int returnCode);

private:
    ISetup* mainController = nullptr;
    bool hasAgreed = false;
};

// Button texts by state.
#include "installer/SetupViewModel.h"

#include "installer/InstallStateController.h"
#include "installer/InstallerStrings.h"

using InstallerStrings::Localized;

// Looks the labels up once, in the constructor, and later picks one by the step the referenced
// state controller reports at that moment, so that controller has to outlive this object.
SetupViewModel::SetupViewModel(const InstallStateController& stateController)
    : stateController(stateController)
    , continueText(
          InstallerStrings::LocalizedWithFallback(QStringLiteral("continue"), QStringLiteral("can't find")))
    , quitText(Localized(QStringLiteral("quit")))
    , installAgainText(Localized(QStringLiteral("install_again")))
    , goBackText(Localized(QStringLiteral("go_back")))
    , finishText(Localized(QStringLiteral("finish")))
{
}

QString SetupViewModel::goForwardText() const
{
    return stateController.currentState() == 4 ? finishText : continueText;
}

QString SetupViewModel::goBackwardsText() const
{
    // Step 0 has no page before it, so going back there means quitting.
    return stateController.currentState() == 0 ? quitText : goBackText;
}

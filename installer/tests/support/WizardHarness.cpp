// The wizard test harness.
#include "installer/tests/support/WizardHarness.h"

#include "installer/wizard/StandardPageViews.h"

#include <QPushButton>
#include <QTest>

namespace {

// Hands requests to the harness's runner, which outlives every authorization.
class ForwardingRunner : public PrivilegedRunner {
public:
    explicit ForwardingRunner(PrivilegedRunner& target)
        : target(target)
    {
    }
    PrivilegedResult run(const PrivilegedRequest& request) override { return target.run(request); }

private:
    PrivilegedRunner& target;
};

} // namespace

WizardHarness::WizardHarness(const QString& parentFolder, const QString& payloadParentFolder)
    : sandbox(parentFolder, payloadParentFolder)
    , runner(sandbox.root())
{
}

// The window and its page views refer to the controller, so the window goes first. Both go while
// the runner, the flags and the recording lists used by the service callbacks still exist.
WizardHarness::~WizardHarness()
{
    window.reset();
    controller.reset();
}

// The callbacks capture this harness, so it must outlive whoever uses the services. Flags and
// queues read inside them, such as authorizationAvailable and chosenFolders, can change after
// Start(); useFakeRunner and the poll interval are read here and must be set before.
InstallerServices WizardHarness::Services()
{
    InstallerServices services;
    services.alerts = alerts;
    services.openUrl = [this](const QUrl& url) { opened.push_back(url); };
    services.sleeper = [](int) {};
    services.fileOperations = files;
    services.processList = processes;
    if (useFakeRunner) {
        services.obtainAuthorization = [this]() -> std::unique_ptr<PrivilegedRunner> {
            // Counted before the availability check, so a refused authorization counts too.
            ++authorizationsObtained;
            if (!authorizationAvailable)
                return nullptr;
            return std::make_unique<ForwardingRunner>(runner);
        };
    }
    services.chooseFolder = [this](const FolderChoice& choice) {
        choices.push_back(choice);
        if (chosenFolders.empty())
            return QString();
        const QString answer = chosenFolders.front();
        chosenFolders.pop_front();
        return answer;
    };
    services.runningHostPollMilliseconds = runningHostPollMilliseconds;
    CompleteServices(services);
    return services;
}

void WizardHarness::Start()
{
    // On a second Start() the old window must go before the assignment below destroys the
    // controller it refers to.
    window.reset();
    controller = std::make_unique<SetupController>(Services());
    controller->addStandardSteps();
    window = std::make_unique<SetupWindow>(*controller);
    InstallStandardPageViews(*window, *controller);
    // Connected before start(), so texts set while starting are seen as well.
    QObject::connect(controller.get(), &SetupController::propertyChanged, [this](SetupProperty property) {
        if (property == SetupProperty::InformativeText && controller->currentState() == 3) {
            const QString text = controller->informativeText();
            // Drops direct repeats only: A, A, B, A is kept as A, B, A.
            if (statusTexts.isEmpty() || statusTexts.last() != text)
                statusTexts << text;
        }
    });
    controller->start();
    window->show();
}

void WizardHarness::Forward()
{
    QTest::mouseClick(window->forwardButton(), Qt::LeftButton);
}

void WizardHarness::Back()
{
    QTest::mouseClick(window->backButton(), Qt::LeftButton);
}

void WizardHarness::RunToResult()
{
    // States 0 to 3 are clicked through and 4 ends the loop; the limit of six stops a page that
    // stays put from looping forever.
    for (int click = 0; click < 6 && State() >= 0 && State() < 4; ++click) {
        if (!window->forwardButton()->isEnabled())
            return;
        Forward();
    }
}

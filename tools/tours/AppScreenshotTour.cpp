// Developer tool: starts the application on the sample photograph and a second photograph made
// from it (mirrored), as "TolvanApp IMAGE SECOND" would, and writes PNGs of its window into the
// folder given, each once the preview has finished its full-resolution pass. By default the window
// is the product's editor: as it opens, then in Crop && Resize with the "10 x 15 cm" size preset and
// the crop rectangle shown. With --generic it is the generic filter window: as it opens, in split
// view, and with the side panes hidden. Run under a virtual X server by scripts/screenshots.sh
// (with the factory presets in the product data folder); not a product feature and not part of
// the tests. With --unloadable it shoots the whole screen while the editor names photographs that
// cannot be loaded: a spoiled file before IMAGE (the box comes before the window), and a spoiled
// file alone (nothing is left to open, and no window comes at all). With --ends it shoots the
// box of a start with nothing to open, and the question whether to replace a saved setting, which
// a termination signal then closes (what the run does after it is the tests' to say).
//
//     app-screenshot-tour [--generic | --unloadable | --ends] OUTPUT_FOLDER IMAGE
#include "TourSupport.h"
#include "app/IHostAdapter.h"
#include "app/StandaloneHostAdapter.h"
#include "app/program/ProgramMain.h"
#include "app/program/StandaloneHostApplication.h"
#include "app/TileRenderer.h"
#include "base/TolvanParameterKeys.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanSizeView.h"
#include "settings/SettingsFolders.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "ui/ComboNoWheel.h"
#include "ui/CustomButton.h"
#include "ui/FilterWindow.h"
#include "ui/ParameterControl.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/PresetGroupbox.h"
#include "ui/SettingsTreeWidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

class TourApplication : public StandaloneHostApplication {
public:
    TourApplication(int& argc, char** argv, bool generic)
        : StandaloneHostApplication(argc, argv)
        , genericWindow(generic)
    {
    }
    std::shared_ptr<QMainWindow> CreateMainWindow(QWidget* parent, bool requested) override
    {
        return StandaloneHostApplication::CreateMainWindow(parent, genericWindow || requested);
    }

private:
    bool genericWindow;
};

// One picture: its file name and what to do to the window before the next one.
struct Shot {
    const char* name;
    std::function<void(FilterWindow&)> then;
};

void ChoosePreset(FilterWindow& window, const QString& name)
{
    auto* const dialog = qobject_cast<TolvanDialog*>(&window);
    if (!dialog || !dialog->SizePresets())
        return;
    for (QAction* action : dialog->SizePresets()->PresetMenu()->findChildren<QAction*>()) {
        if (action->text() == name) {
            action->trigger();
            return;
        }
    }
    std::fprintf(stderr, "app-screenshot-tour: no size preset \"%s\"\n", qPrintable(name));
}

// Runs the application on the files and saves the whole screen as path once its first box is up,
// a moment later (so that a window would have had its chance to appear behind it); the box is then
// answered. A window that comes after the box is closed again. 0 when the picture was written.
int ShootFirstBox(char* program, const QStringList& files, const QString& path)
{
    std::vector<QByteArray> texts { QByteArray(program) };
    for (const QString& file : files)
        texts.push_back(file.toLocal8Bit());
    std::vector<char*> applicationArgv;
    for (QByteArray& text : texts)
        applicationArgv.push_back(text.data());
    applicationArgv.push_back(nullptr);
    int applicationArgc = static_cast<int>(texts.size());
    int result = 1;
    // The box of a file that cannot be loaded is shown as the program starts; the poll must
    // already run inside it.
    StandaloneHostApplication::SetCriticalBoxRunner(nullptr);
    TourApplication application(applicationArgc, applicationArgv.data(), false);
    int ticks = 0;
    bool shot = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* const box = QApplication::activeModalWidget()) {
            if (!shot && ++ticks < 20)
                return;
            if (!shot)
                result = tour::Save(QGuiApplication::primaryScreen()->grabWindow(0), path) ? 0 : 1;
            shot = true;
            if (auto* const messageBox = qobject_cast<QMessageBox*>(box))
                messageBox->accept();
            else
                box->close();
            return;
        }
        if (shot && application.MainWindow() && application.MainWindow()->isVisible())
            QMetaObject::invokeMethod(application.MainWindow(), "OnCancel");
    });
    poll.start(50);
    QTimer::singleShot(60000, [] {
        std::fprintf(stderr, "app-screenshot-tour: the box did not appear, or the run did not end\n");
        QCoreApplication::exit(1);
    });
    application.exec();
    return result;
}

int ShootUnloadable(char* program, const QString& folder, const QString& sample)
{
    QTemporaryDir scratch;
    const QString spoiled = scratch.filePath(QStringLiteral("spoiled.jpg"));
    QFile file(spoiled);
    if (!scratch.isValid() || !file.open(QIODevice::WriteOnly) || file.write("not a photograph") < 0) {
        std::fprintf(stderr, "app-screenshot-tour: cannot make the spoiled photograph\n");
        return 1;
    }
    file.close();
    int failures = ShootFirstBox(program, { spoiled, sample }, QDir(folder).filePath("app-load-failure.png"));
    failures += ShootFirstBox(program, { spoiled }, QDir(folder).filePath("app-nothing-to-open.png"));
    return failures == 0 ? 0 : 1;
}

// The whole screen while the box of a start with nothing to open is up.
int ShootNothingGiven(int argc, char** argv, const QString& folder)
{
    QApplication application(argc, argv);
    int result = 1;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* const box = QApplication::activeModalWidget();
        if (!box || ++ticks < 10)
            return;
        result = tour::Save(QGuiApplication::primaryScreen()->grabWindow(0), QDir(folder).filePath("app-usage.png"))
            ? 0
            : 1;
        box->close();
    });
    poll.start(50);
    ShowNothingToOpenBox();
    return result;
}

// The whole screen while the question whether to replace a saved setting is up; a termination
// signal then closes it without an answer and ends the run (130, the setting as it was).
int ShootReplaceQuestion(char* program, const QString& folder, const QString& sample)
{
    const QString userFolder = UserSettingsRoot() + QStringLiteral("/Tolvan");
    QDir().mkpath(userFolder);
    const QString mine = userFolder + QStringLiteral("/Mine.f1s");
    QFile factory(FactorySettingsRoot() + QStringLiteral("/Tolvan/Factory Default.f1s"));
    if (!factory.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "app-screenshot-tour: no factory setting to copy\n");
        return 1;
    }
    const QByteArray stored = factory.readAll().replace("name=\"Factory Default\"", "name=\"Mine\"");
    QFile file(mine);
    if (!file.open(QIODevice::WriteOnly) || file.write(stored) != stored.size())
        return 1;
    file.close();

    QByteArray sampleArgument = sample.toLocal8Bit();
    int applicationArgc = 2;
    char* applicationArgv[] = { program, sampleArgument.data(), nullptr };
    TourApplication application(applicationArgc, applicationArgv, false);
    int failures = 0;
    bool asked = false;
    bool saving = false;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* const window = qobject_cast<TolvanDialog*>(application.MainWindow());
        QWidget* const modal = QApplication::activeModalWidget();
        if (!asked) {
            if (!window || !window->isVisible() || ++ticks < 20)
                return;
            if (!modal) {
                // Outside the poll: the dialog's loop must see the poll's next ticks.
                if (!saving)
                    QTimer::singleShot(0, window->UserTree(), &SettingsTreeWidget::onSaveCurrentSetting);
                saving = true;
                return;
            }
            if (auto* const name = modal->findChild<QLineEdit*>(QStringLiteral("name"))) {
                name->setText(QStringLiteral("Mine"));
                if (auto* const ok = modal->findChild<QPushButton*>(QStringLiteral("ok")))
                    ok->click();
                return;
            }
            if (qobject_cast<QMessageBox*>(modal)) {
                failures += tour::Save(QGuiApplication::primaryScreen()->grabWindow(0),
                                QDir(folder).filePath("app-replace-question.png"))
                    ? 0
                    : 1;
                asked = true;
                ::raise(SIGTERM);
            }
        }
    });
    poll.start(50);
    QTimer::singleShot(60000, [] {
        std::fprintf(stderr, "app-screenshot-tour: the question did not come, or the run did not end\n");
        QCoreApplication::exit(1);
    });
    const int code = application.exec();
    QFile after(mine);
    const bool kept = after.open(QIODevice::ReadOnly) && after.readAll() == stored;
    if (code != 130 || !kept) {
        std::fprintf(stderr, "app-screenshot-tour: the run ended with %d, the setting %s\n", code,
            kept ? "kept" : "replaced");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments(argv + 1, argv + argc);
    const bool generic = !arguments.empty() && QByteArray(arguments[0]) == "--generic";
    const bool unloadable = !arguments.empty() && QByteArray(arguments[0]) == "--unloadable";
    const bool ends = !arguments.empty() && QByteArray(arguments[0]) == "--ends";
    if (generic || unloadable || ends)
        arguments.erase(arguments.begin());
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: app-screenshot-tour [--generic | --unloadable | --ends] OUTPUT_FOLDER IMAGE\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(arguments[0]);
    const QString sample = QString::fromLocal8Bit(arguments[1]);
    if (unloadable)
        return ShootUnloadable(argv[0], folder, sample);
    if (ends) {
        int one = 1;
        char* just[] = { argv[0], nullptr };
        const int usage = ShootNothingGiven(one, just, folder);
        return usage + ShootReplaceQuestion(argv[0], folder, sample) == 0 ? 0 : 1;
    }

    // The second photograph: the sample mirrored, so that the strip shows two different pictures
    // (a copy of it where the toolkit cannot read it, as a 16-bit TIFF).
    QTemporaryDir scratch;
    const QImage picture(sample);
    const QString second = scratch.filePath(picture.isNull() ? QStringLiteral("copy.") + QFileInfo(sample).suffix()
                                                             : QStringLiteral("mirrored.jpg"));
    if (!scratch.isValid()
        || !(picture.isNull() ? QFile::copy(sample, second) : picture.mirrored(true, false).save(second, "JPEG", 90))) {
        std::fprintf(stderr, "app-screenshot-tour: cannot make the second photograph\n");
        return 1;
    }
    QByteArray secondArgument = second.toLocal8Bit();
    int applicationArgc = 3;
    char* applicationArgv[] = { argv[0], arguments[1], secondArgument.data(), nullptr };
    TourApplication application(applicationArgc, applicationArgv, generic);

    std::vector<Shot> shots;
    if (generic) {
        shots = {
            { "filter-window.png", [](FilterWindow& window) { window.SplitCombo()->setCurrentIndex(1); } },
            { "filter-window-split.png",
                [](FilterWindow& window) {
                    window.SplitCombo()->setCurrentIndex(0);
                    for (QToolButton* toggle : { window.LeftToggle(), window.RightToggle() })
                        if (toggle)
                            toggle->click();
                } },
            { "filter-window-panes-hidden.png", nullptr },
        };
    } else {
        shots = {
            { "tolvan-dialog.png",
                [](FilterWindow& window) {
                    // Crop && Resize with a print size of another aspect, the crop tool in hand.
                    if (auto* const dialog = qobject_cast<TolvanDialog*>(&window))
                        dialog->ModeSwitch()->Button(TolvanParameterKeys::kCropAndResize)->click();
                    ChoosePreset(window, QStringLiteral("10 x 15 cm"));
                    if (window.InPreviewButton())
                        window.InPreviewButton()->click();
                } },
            { "tolvan-dialog-crop.png",
                [](FilterWindow& window) {
                    // Resize to 40 cm wide at 300 pixels per inch (4724 pixels; the preset left the
                    // unit at cm), typed and finished with Return: the preview of an enlargement
                    // with its sharpening and grain.
                    auto* const dialog = qobject_cast<TolvanDialog*>(&window);
                    if (!dialog)
                        return;
                    dialog->ModeSwitch()->Button(TolvanParameterKeys::kResize)->click();
                    SizeLineEdit* const width = dialog->SizeView()->WidthField();
                    width->setFocus();
                    width->selectAll();
                    width->insert(QStringLiteral("40"));
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QCoreApplication::sendEvent(width, &press);
                    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                    QCoreApplication::sendEvent(width, &release);
                } },
            { "tolvan-dialog-enlarged.png",
                [](FilterWindow& window) {
                    // Every pass of the enlargement on, strong enough to see, at the actual pixels:
                    // grain, edge sharpening, JPEG repair, texture and the luster paper's sharpening.
                    // The controls of the product's panes show what they hold.
                    using namespace TolvanParameterKeys;
                    const auto set = [&window](int key, int value) {
                        window.OnUIParameterChanged(key, value);
                        if (ParameterControl* const control = window.ControlByKey().value(key))
                            control->SetValueWithKey(key, value);
                    };
                    set(kGrainAmount, 60);
                    set(kSharpenAmount, 80);
                    set(kJpegRepairAmount, 70);
                    set(kTextureAmount, 60);
                    set(kOutputSharpeningMethod, 3);
                    set(kOutputSharpeningAmount, 2);
                    if (window.View())
                        window.View()->ZoomOneToOne();
                } },
            { "tolvan-dialog-every-pass.png", nullptr },
        };
    }

    // Each picture waits for the window, the preview pyramid of its image and a finished
    // full-resolution pass after the last change, with no pass running for a second since (or,
    // when a change asks for no new pass, 10 s).
    size_t shot = 0;
    int failures = 0;
    int passesDone = 0;
    int passesAtChange = 0;
    int waitedTicks = 0;
    int settledTicks = 0;
    bool connected = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* const window = qobject_cast<FilterWindow*>(application.MainWindow());
        auto* const host = qobject_cast<StandaloneHostAdapter*>(application.HostAdapter());
        const bool pyramidComplete = host && host->Pyramid().LevelCount() > 0
            && host->Pyramid().LevelCounter() == host->Pyramid().LevelCount();
        if (!window || !window->isVisible() || !pyramidComplete || !window->PreviewScene())
            return;
        if (!connected) {
            QObject::connect(window->PreviewScene(), &Preview::PreviewProcessingDone, [&] { ++passesDone; });
            connected = true;
        }
        ++waitedTicks;
        // A new pass may start while the window settles (the full-resolution step follows a quiet
        // time): the preview must stay idle for a whole second.
        const bool rendered = passesDone > passesAtChange && !window->PreviewScene()->Renderer().IsBusy();
        if (!rendered && waitedTicks < 200) {
            settledTicks = 0;
            return;
        }
        if (++settledTicks < 20)
            return;
        const QString path = QDir(folder).filePath(QString::fromLatin1(shots[shot].name));
        if (!rendered)
            std::fprintf(stderr, "app-screenshot-tour: no finished preview pass for %s\n", qPrintable(path));
        failures += tour::Save(window->grab(), path) ? 0 : 1;
        if (shots[shot].then)
            shots[shot].then(*window);
        passesAtChange = passesDone;
        waitedTicks = 0;
        settledTicks = 0;
        if (++shot == shots.size()) {
            poll.stop();
            QCoreApplication::exit(failures == 0 ? 0 : 1);
        }
    });
    poll.start(50);
    QTimer::singleShot(180000, [] {
        std::fprintf(stderr, "app-screenshot-tour: the window did not appear\n");
        QCoreApplication::exit(1);
    });
    return application.exec();
}

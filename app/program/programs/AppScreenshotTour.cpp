// Developer tool: starts the application on the sample photograph and a second photograph made
// from it (mirrored), as "TolvanApp IMAGE SECOND" would, with the generic filter window, and writes
// PNGs of the window into the folder given: after the full-resolution pass, in split view, and
// with the side panes hidden. Run under a virtual X server by scripts/screenshots.sh; not a
// product feature and not part of the tests.
//
//     app-screenshot-tour OUTPUT_FOLDER IMAGE
#include "app/IHostAdapter.h"
#include "app/StandaloneHostAdapter.h"
#include "app/program/StandaloneHostApplication.h"
#include "ui/ComboNoWheel.h"
#include "ui/FilterWindow.h"

#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

class GenericWindowApplication : public StandaloneHostApplication {
public:
    using StandaloneHostApplication::StandaloneHostApplication;
    std::shared_ptr<QMainWindow> CreateMainWindow(QWidget* parent, bool) override
    {
        return StandaloneHostApplication::CreateMainWindow(parent, true);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: app-screenshot-tour OUTPUT_FOLDER IMAGE\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString sample = QString::fromLocal8Bit(argv[2]);

    // The second photograph: the sample mirrored, so that the strip shows two different pictures.
    QTemporaryDir scratch;
    const QString second = scratch.filePath(QStringLiteral("mirrored.jpg"));
    if (!scratch.isValid() || !QImage(sample).mirrored(true, false).save(second, "JPEG", 90)) {
        std::fprintf(stderr, "app-screenshot-tour: cannot make the second photograph\n");
        return 1;
    }
    QByteArray secondArgument = second.toLocal8Bit();
    int applicationArgc = 3;
    char* applicationArgv[] = { argv[0], argv[2], secondArgument.data(), nullptr };
    GenericWindowApplication application(applicationArgc, applicationArgv);

    // Waits for the window and the preview pyramid of its image, lets it paint, then takes the
    // pictures, each after the window has settled again.
    int settledTicks = 0;
    int shot = 0;
    int failures = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* const window = qobject_cast<FilterWindow*>(application.MainWindow());
        auto* const host = qobject_cast<StandaloneHostAdapter*>(application.HostAdapter());
        const bool pyramidComplete = host && host->Pyramid().LevelCount() > 0
            && host->Pyramid().LevelCounter() == host->Pyramid().LevelCount();
        if (!window || !window->isVisible() || !pyramidComplete)
            return;
        if (++settledTicks < 40)
            return;
        settledTicks = 0;
        static const char* const names[]
            = { "filter-window.png", "filter-window-split.png", "filter-window-panes-hidden.png" };
        const QString path = QDir(folder).filePath(QString::fromLatin1(names[shot]));
        const bool saved = window->grab().save(path);
        failures += saved ? 0 : 1;
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
        ++shot;
        if (shot == 1 && window->SplitCombo()) {
            window->SplitCombo()->setCurrentIndex(1);
        } else if (shot == 2) {
            window->SplitCombo()->setCurrentIndex(0);
            for (QToolButton* toggle : { window->LeftToggle(), window->RightToggle() })
                if (toggle)
                    toggle->click();
        } else if (shot == 3) {
            poll.stop();
            QCoreApplication::exit(failures == 0 ? 0 : 1);
        }
    });
    poll.start(50);
    QTimer::singleShot(120000, [] {
        std::fprintf(stderr, "app-screenshot-tour: the window did not appear\n");
        QCoreApplication::exit(1);
    });
    return application.exec();
}

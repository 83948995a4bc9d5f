// Developer tool: starts the application on one photograph, as "TolvanApp IMAGE" would, and writes
// a PNG of its main window into the folder given. Run under a virtual X server by
// scripts/screenshots.sh; not a product feature and not part of the tests.
//
//     app-screenshot-tour OUTPUT_FOLDER IMAGE
#include "app/IHostAdapter.h"
#include "app/StandaloneHostAdapter.h"
#include "app/program/InterimMainWindow.h"
#include "app/program/StandaloneHostApplication.h"

#include <QDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: app-screenshot-tour OUTPUT_FOLDER IMAGE\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int applicationArgc = 2;
    char* applicationArgv[] = { argv[0], argv[2], nullptr };
    StandaloneHostApplication application(applicationArgc, applicationArgv);

    // Waits for the window and the preview pyramid of its image, lets it paint, then takes it.
    int settledTicks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* const window = qobject_cast<InterimMainWindow*>(application.MainWindow());
        auto* const host = qobject_cast<StandaloneHostAdapter*>(application.HostAdapter());
        const bool pyramidComplete = host && host->Pyramid().LevelCount() > 0
            && host->Pyramid().LevelCounter() == host->Pyramid().LevelCount();
        if (!window || !window->isVisible() || !pyramidComplete)
            return;
        if (++settledTicks < 5)
            return;
        poll.stop();
        const QString path = QDir(folder).filePath(QStringLiteral("application-main-window.png"));
        const bool saved = window->grab().save(path);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
    poll.start(50);
    QTimer::singleShot(60000, [] {
        std::fprintf(stderr, "app-screenshot-tour: the window did not appear\n");
        QCoreApplication::exit(1);
    });
    return application.exec();
}

/*
 * Keeps the event loop turning while a tour waits, then grabs a widget or a piece of the screen
 * and writes it as a picture. WaitFor polls a condition with a time limit, and OpenPhotographs
 * builds on it to wait for the host's signal. Shoot and ShootScreenArea drain pending events first
 * and end in Save, which reports the outcome. A Home has to exist before settings are opened,
 * because it redirects the path and names that QSettings uses.
 */
#include "TourSupport.h"

#include "app/IHostAdapter.h"
#include "app/StandaloneHostAdapter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace tour {

Home::Home()
{
    if (!dir.isValid())
        return;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("tolvan3"));
}

int ReadOutputFolder(int argc, char** argv, QString& out)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    out = QString::fromLocal8Bit(argv[1]);
    return QDir().mkpath(out) ? 0 : 1;
}

bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer deadline;
    deadline.start();
    while (!done() && deadline.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // Asked once more, so a condition met in the last round before the limit still counts.
    return done();
}

void Settle(int milliseconds)
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < milliseconds) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

bool OpenPhotographs(StandaloneHostAdapter& host, const QStringList& files)
{
    host.AddImageFiles(files);
    bool pyramid = false;
    // Connected before the image is made current, so a signal sent during that call is not missed.
    // The lambda writes to a local variable, hence the disconnect before returning.
    const QMetaObject::Connection done
        = QObject::connect(&host, &IHostAdapter::ImagePyramidDone, [&pyramid] { pyramid = true; });
    const bool opened = host.SetCurrentImage(host.GetImageIDs().value(0, -1), true) && WaitFor([&pyramid] {
        return pyramid;
    });
    QObject::disconnect(done);
    return opened;
}

bool Save(const QPixmap& picture, const QString& path)
{
    const bool saved = !picture.isNull() && picture.save(path);
    if (saved)
        std::printf("wrote %s\n", qPrintable(path));
    else
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return saved;
}

namespace {

void RunPendingEvents()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

} // namespace

bool Shoot(QWidget& widget, const QString& path)
{
    RunPendingEvents();
    return Save(widget.grab(), path);
}

bool ShootScreenArea(QWidget& window, QWidget& popup, const QString& path)
{
    RunPendingEvents();
    // Both frames in screen coordinates, with 8 pixels of screen around them.
    const QRect area = window.frameGeometry().united(popup.frameGeometry()).adjusted(-8, -8, 8, 8);
    const QPixmap screen = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return Save(screen, path);
}

} // namespace tour

// What the screenshot tours share: a home of their own, turning the event loop until something
// holds, opening the sample photograph in a stand-alone host, and saving a grab with the line the
// person running scripts/screenshots.sh reads ("wrote PATH" on the standard output, or "could not
// write PATH" on the standard error).
#pragma once

#include <QPixmap>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class QWidget;
class StandaloneHostAdapter;

namespace tour {

// A temporary home for the user's data folder (XDG_DATA_HOME) and settings, under the product's
// organisation and application names.
class Home {
public:
    Home();
    bool Valid() const { return dir.isValid(); }
    QString Path() const { return dir.path(); }
    QString FilePath(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};

// The one argument of a tour, the folder its pictures go to, made when missing: 0, or the exit
// status after a usage line (2) or when the folder cannot be made (1).
int ReadOutputFolder(int argc, char** argv, QString& out);

// Turns the event loop until done() holds; false after a minute.
bool WaitFor(const std::function<bool()>& done);
// Turns the event loop for about that long.
void Settle(int milliseconds);

// Adds the files to the host, makes the first one current and waits for its image pyramid.
bool OpenPhotographs(StandaloneHostAdapter& host, const QStringList& files);

// Saves the picture and prints the tour's line for it.
bool Save(const QPixmap& picture, const QString& path);
// Lets pending events run, then saves the widget's grab.
bool Shoot(QWidget& widget, const QString& path);
// Lets pending events run, then saves the screen around a window and the popup it opened (a popup
// is a window of its own).
bool ShootScreenArea(QWidget& window, QWidget& popup, const QString& path);

} // namespace tour

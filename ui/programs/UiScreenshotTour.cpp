// Developer tool: writes a PNG of each state of the widgets layer's windows into the folder given,
// over settings made up in a temporary folder. Run under a virtual X server by
// scripts/screenshots.sh; not a product feature and not part of the tests.
#include "settings/GeneralFilter.h"
#include "settings/SettingsUpgrade.h"
#include "ui/RenderErrorsDialog.h"
#include "ui/SettingsUpgradeReportDialog.h"
#include "ui/StandAloneProgressAbort.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

// A setting of the previous version, named on its <setting> element.
QByteArray PreviousSetting(const char* name, const char* category)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting name=\"") + name
        + "\" category=\"" + category
        + "\">\n    <parameters>\n        <param keyid=\"1397975137\">12</param>\n    </parameters>\n"
        + "</setting>\n";
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool Shoot(QWidget& window, const QString& path)
{
    window.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    window.hide();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir home;
    if (!home.isValid() || !QDir().mkpath(out))
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QSettings::setPath(
        QSettings::NativeFormat, QSettings::UserScope, home.filePath(QStringLiteral("config")));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("tolvan3"));

    IGeneralFilter* const generalFilter = CreateGeneralFilter(nullptr, 0);
    if (!generalFilter)
        return 1;
    bool ok = true;

    // The settings upgrade: an automatic run over two good documents and a broken one, then a run
    // from the button that finds nothing new.
    const QString previous = gGeneralFilter->GetFilter()->LegacySettingsFolder(QStringLiteral("Tolvan"));
    ok = QDir().mkpath(previous) && ok;
    ok = WriteFile(previous + QStringLiteral("Soft portraits.f1s"), PreviousSetting("Soft", "Portraits"))
        && ok;
    ok = WriteFile(previous + QStringLiteral("Large prints.f1s"), PreviousSetting("Large", "Prints")) && ok;
    ok = WriteFile(previous + QStringLiteral("Damaged.f1s"), PreviousSetting("Damaged", "").left(90)) && ok;
    for (const char* state :
        { "settings-upgrade-report-automatic.png", "settings-upgrade-report-nothing-new.png" }) {
        QString report;
        UpgradeSettingsFolders(report);
        SettingsUpgradeReportDialog dialog(report);
        ok = Shoot(dialog, QDir(out).filePath(QString::fromLatin1(state))) && ok;
    }

    // The stand-alone batch: its progress window part-way through the second of three images,
    // and the box listing what failed.
    {
        StandAloneProgressAbort progress(true);
        progress.SetProgress(0.42);
        progress.SetOverallProgress(1.0 / 3);
        ok = Shoot(progress, QDir(out).filePath(QStringLiteral("batch-progress.png"))) && ok;
        RenderErrorsDialog errors(
            QStringLiteral("Unable to load '/home/user/Pictures/scan-0041.jpg': The file is not a JPEG or TIFF "
                           "image.\nUnable to render '/home/user/Pictures/harbour.tif': Ran out of memory.\n"
                           "Unable to save '/home/user/Pictures/old town.jpg': The file could not be written.\n"));
        ok = Shoot(errors, QDir(out).filePath(QStringLiteral("batch-errors.png"))) && ok;
    }

    DestroyGeneralFilter(generalFilter);
    return ok ? 0 : 1;
}

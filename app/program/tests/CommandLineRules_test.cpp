// The command line's own rules in process, without starting the program: how many output files go
// with how many images, and the order in which a folder's files are taken.
#include "app/program/StandaloneHostApplication.h"

#include "testing/ImageFileFixtures.h"
#include "testing/ProgramArguments.h"
#include "testing/TemporaryHomes.h"
#include "ui/FilterWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

class CommandLineRules : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString WriteJpeg(const QString& name)
    {
        JpegSpec spec;
        spec.width = 16;
        spec.height = 16;
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(WriteFile(path, MakeJpeg(spec)));
        return path;
    }

    QTemporaryDir folder;
};

TEST_F(CommandLineRules, TwoOrMoreOutputFilesMustMatchTheImages)
{
    const QString a = WriteJpeg("a.jpg");
    const QString b = WriteJpeg("b.jpg");
    const QString c = WriteJpeg("c.jpg");
    struct Case {
        QStringList arguments;
        bool accepted;
    };
    const Case cases[] = {
        { { a, "-s:one.jpg", "-s:two.jpg" }, false },
        { { a, b, c, "-s:one.jpg", "-s:two.jpg" }, false },
        { { a, b, "-s:one.jpg", "-s:two.jpg" }, true },
        { { a, b, c, "-s:one.jpg" }, true },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments.join(' ').toStdString());
        ProgramArguments arguments(k.arguments);
        StandaloneHostApplication application(arguments.argc(), arguments.argv());
        bool windowShown = false;
        application.SetWindowShownRecord(&windowShown);
        // A window that opens is closed again at once, so that a broken rule fails here instead of
        // leaving the loop waiting for a person.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* const window = qobject_cast<FilterWindow*>(application.MainWindow())) {
                if (window->isVisible()) {
                    closer.stop();
                    window->reject();
                }
            }
        });
        closer.start(10);
        QTimer::singleShot(5000, &application, [] {
            ADD_FAILURE() << "the application neither quit nor showed its window";
            QCoreApplication::exit(99);
        });
        const int code = application.exec();
        // A run that hung has failed already; the rows after it would only wait as long again.
        if (code == 99)
            return;
        // Refused, the run ends as a usage error.
        EXPECT_EQ(code, k.accepted ? 0 : 2);
        EXPECT_EQ(windowShown, k.accepted);
        EXPECT_EQ(application.HostAdapter() != nullptr, k.accepted) << "whether a mode was started";
    }
}

TEST_F(CommandLineRules, AFolderGivesItsFilesByNameIgnoringCase)
{
    // Sorted with case, the capitals would come first: B, D, a, c.
    for (const char* name : { "c.JPEG", "B.jpg", "a.jpg", "D.jpeg", "F/f.jpg", "e/e.jpg", "e/E1.JPG", "e/d.jpg" })
        WriteJpeg(QStringLiteral("photos/") + name);
    QStringList list;
    StandaloneHostApplication::AddImagesFromFolder(list, folder.filePath("photos"));
    QStringList names;
    for (const QString& path : list) {
        EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
        names << QDir(folder.filePath("photos")).relativeFilePath(path);
    }
    EXPECT_EQ(names.join(' ').toStdString(), "a.jpg B.jpg c.JPEG D.jpeg e/d.jpg e/e.jpg e/E1.JPG F/f.jpg");
}

} // namespace

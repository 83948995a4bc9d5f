// The about box: where its credits come from, its version lines, and which clicks close it.
#include "ui/AboutBox.h"

#include "app/ProductIdentity.h"
#include "ui/AboutBoxLabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both stand at
// namespace scope and outlast each test's application.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

class AboutBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(appData.isValid());
        // This replaces the whole list behind the "AppData:" prefix, so a file looked up there
        // comes from this test's temporary folder and not from an installed one.
        QDir::setSearchPaths(QStringLiteral("AppData"), { appData.path() });
    }

    static QStringList LabelTexts(const AboutBox& box)
    {
        QStringList texts;
        for (const AboutBoxLabel* label : box.findChildren<AboutBoxLabel*>())
            texts << label->text();
        return texts;
    }

    // False when the folder cannot be made, the file cannot be opened or fewer bytes than given
    // were taken. The file closes on return, so its contents are on disk before the caller builds
    // a box.
    bool WriteCredits(const QByteArray& bytes)
    {
        if (!QDir(appData.path()).mkpath(QStringLiteral("AboutBox")))
            return false;
        QFile file(appData.filePath(QStringLiteral("AboutBox/Credits.txt")));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Declared first and so destroyed last: widgets need a living application.
    QApplication application { argc, argv };
    QTemporaryDir appData;
};

TEST_F(AboutBoxTest, CreditsComeFromTheDataFolderElseTheCompiledInTextElseNothing)
{
    // The data folder is still empty here, so the compiled-in text is the one that must come
    // through.
    RegisterProductResources();
    QFile compiledIn(QStringLiteral(":/credits.txt"));
    ASSERT_TRUE(compiledIn.open(QIODevice::ReadOnly));
    EXPECT_EQ(AboutBox::CreditsText(), QString::fromLatin1(compiledIn.readAll()));
    UnregisterProductResources();

    // Neither: an empty line, and the box still builds.
    ASSERT_FALSE(QFile::exists(QStringLiteral(":/credits.txt")));
    EXPECT_EQ(AboutBox::CreditsText(), QString());
    {
        AboutBox box;
        EXPECT_TRUE(LabelTexts(box).contains(QString()));
    }

    // The data folder's file, read as Latin-1 up to the first zero byte.
    ASSERT_TRUE(WriteCredits(QByteArray("Thanks to J\xf6rg\0 and not this", 27)));
    // The array is given its length because a plain C string would end at the zero byte, and the
    // cut there would go untested. The byte F6 is "ö" in Latin-1 but no valid UTF-8, so a wrong
    // decoding fails too.
    EXPECT_EQ(AboutBox::CreditsText(), QString::fromUtf8("Thanks to Jörg"));
    AboutBox box;
    EXPECT_TRUE(LabelTexts(box).contains(QString::fromUtf8("Thanks to Jörg")));
}

TEST_F(AboutBoxTest, ShowsTheBuildsVersionTheToolkitsVersionAndTheNotice)
{
    AboutBox box;
    const QStringList texts = LabelTexts(box);
    const QString version = AboutBox::VersionLine();
    EXPECT_TRUE(version.startsWith(QStringLiteral("Product Version: <b>" TOLVAN_VERSION " ")))
        << version.toStdString();
    EXPECT_TRUE(version.endsWith(QStringLiteral("</b>")));
    EXPECT_TRUE(texts.contains(version));
    // qVersion() names the Qt library loaded at run time, not the headers the test was built with.
    EXPECT_TRUE(texts.contains(QStringLiteral("Qt Version: <b>%1</b>").arg(qVersion())));
    EXPECT_TRUE(texts.contains(GetCopyrightText()));
    EXPECT_EQ(box.objectName(), QStringLiteral("AboutBox"));
}

TEST_F(AboutBoxTest, LeftClicksOnLabelsOrTheBackgroundCloseItRightClicksDoNot)
{
    RegisterProductResources();
    AboutBox probe;
    const int labels = probe.findChildren<AboutBoxLabel*>().size();
    // The loop below clicks each label by its index. A label added to or taken from the box must
    // be matched here.
    ASSERT_EQ(labels, 6);
    for (int i = -1; i < labels; ++i) {
        SCOPED_TRACE(i);
        AboutBox box;
        // open() shows the dialog and returns at once, where exec() would block before the first
        // click.
        box.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        // -1: the background, in the margin at the left.
        QWidget* target = &box;
        QPoint at(2, box.height() / 2);
        if (i >= 0) {
            target = box.findChildren<AboutBoxLabel*>().at(i);
            at = target->rect().center();
        } else {
            // No child at x = 2, half way down, means the clicks really land on the background and
            // not on a label.
            ASSERT_EQ(box.childAt(at), nullptr);
        }
        // The right click has to come first, since the left click closes the box. That is also why
        // each round builds a new one.
        QTest::mouseClick(target, Qt::RightButton, {}, at);
        EXPECT_TRUE(box.isVisible());
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        EXPECT_FALSE(box.isVisible());
        // Accepted tells a close through accept() from a mere hide, which would leave the result
        // at 0.
        EXPECT_EQ(box.result(), QDialog::Accepted);
    }
    UnregisterProductResources();
}

} // namespace

// The application object under temporary XDG homes and a product data folder: identity and
// preference file, folder prefixes, style sheet, translations, plug-in folders and the window
// factory.
#include "app/program/BaseGraphicsApplication.h"

#include "app/ProductIdentity.h"
#include "product/widgets/TolvanDialog.h"
#include "testing/TemporaryHomes.h"
#include "ui/FilterWindow.h"
#include "ui/TemporaryHand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // The leak sanitizer's runtime finds this function by its C name, which is why it has C
    // linkage, and drops leaks whose stack passes through a matching module.
    return "leak:libqoffscreen.so\n";
}

namespace {

// Runs during static initialisation, ahead of each test body, so the homes are in place before the
// first application object is built.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// Qt's application classes take argc by reference and need it and argv for as long as the object
// lives, so both are kept at namespace scope and serve each test's application.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// True only when the file opened and the full byte count was accepted; an existing file is emptied
// first. The local QFile closes, and so flushes, on return, so callers can read the file at once.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The hash a translation file files its messages under (source text, then comment).
uint32_t MessageHash(const QByteArray& text)
{
    // Each byte shifts the hash left by four bits and is added. "Tolvan" goes 0x54, 0x5af, 0x5b5c,
    // 0x5b636, 0x5b63c1 and ends as 0x5b63c7e; a seventh byte would be the first to reach the top
    // four bits.
    uint32_t h = 0;
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up positive; where char is signed, UTF-8 text would
        // otherwise subtract from the hash.
        h = (h << 4) + static_cast<uint8_t>(c);
        // The top four bits are folded into bits 4 to 7 and then cleared, so the next shift pushes
        // nothing out of the 32 bits.
        const uint32_t g = h & 0xf0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    // Zero is not used as a hash: an empty text, for which the loop never runs, gives 1. Qt's
    // lookup applies the same rule, and a different hash here would leave the message unfound.
    return h != 0 ? h : 1;
}

// Appends one section: a tag byte, the length as four big-endian bytes, then the payload. The
// 8-byte hash table becomes 0x42, 00 00 00 08 and its 8 bytes, 13 in all.
void AppendBlock(QByteArray& file, uint8_t tag, const QByteArray& block)
{
    file.append(static_cast<char>(tag));
    uchar length[4];
    qToBigEndian<quint32>(static_cast<quint32>(block.size()), length);
    file.append(reinterpret_cast<const char*>(length), 4);
    file.append(block);
}

// A compiled translation holding one message: the bytes Qt's translator reads (magic, then the
// hash table and the message block).
QByteArray TranslationFile(const QByteArray& context, const QByteArray& source, const QString& translation)
{
    static const uchar magic[16]
        = { 0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95, 0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd };
    QByteArray message;
    // Fields inside the message block have the same shape as the sections around them: tag,
    // big-endian length, bytes.
    const auto appendField = [&message](uint8_t tag, const QByteArray& bytes) {
        message.append(static_cast<char>(tag));
        uchar length[4];
        qToBigEndian<quint32>(static_cast<quint32>(bytes.size()), length);
        message.append(reinterpret_cast<const char*>(length), 4);
        message.append(bytes);
    };
    QByteArray utf16;
    // The text is stored as UTF-16 with the high byte first, whatever the host's byte order:
    // U+00E4 becomes 00 e4. A character outside the basic plane goes in as its two surrogates.
    for (const QChar c : translation) {
        utf16.append(static_cast<char>(c.unicode() >> 8));
        utf16.append(static_cast<char>(c.unicode() & 0xff));
    }
    appendField(3, utf16); // translation
    appendField(6, source); // source text
    appendField(7, context); // context
    // The end mark is a single byte; unlike the fields before it, it has no length.
    message.append(static_cast<char>(1)); // end

    QByteArray hashes;
    uchar entry[8];
    // One table entry is the hash followed by the message's offset in the message block. The
    // offset is 0 because the only message starts the block, and the source alone is hashed
    // because the message has no comment.
    qToBigEndian<quint32>(MessageHash(source), entry);
    qToBigEndian<quint32>(0, entry + 4);
    hashes.append(reinterpret_cast<const char*>(entry), 8);

    // The size is passed explicitly because the magic is raw bytes without a terminating zero.
    QByteArray file(reinterpret_cast<const char*>(magic), sizeof magic);
    AppendBlock(file, 0x42, hashes);
    AppendBlock(file, 0x69, message);
    return file;
}

// Undoes what a test leaves in the process and on disk: the default locale and the files put into
// the shared product data folder. Applications are locals of the test bodies, so they are gone
// before TearDown runs.
class BaseGraphicsApplicationTest : public testing::Test {
protected:
    void SetUp() override { previousLocale = QLocale(); }
    void TearDown() override
    {
        // The default locale is process-wide; without this, the locale set by the translation test
        // would reach the tests after it.
        QLocale::setDefault(previousLocale);
        // The data folder is shared by the tests, so a style sheet left behind would break the
        // check that none is present on the next run of that test.
        for (const QString& name : written)
            QFile::remove(gHomes->ProductDataFolder() + QLatin1Char('/') + name);
    }

    // Files must be written before the application that is to find them is constructed. The name
    // is noted for removal only after a complete write; a failed assertion leaves this helper, not
    // the calling test.
    void WriteDataFile(const QString& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(WriteBytes(gHomes->ProductDataFolder() + QLatin1Char('/') + name, bytes));
        written << name;
    }

    QLocale previousLocale;
    QStringList written;
};

TEST_F(BaseGraphicsApplicationTest, IdentityFoldersAndThePreferenceFile)
{
    WriteDataFile(QStringLiteral("installation.ini"), "[Product]\nDomain=quorvane.example\n");
    BaseGraphicsApplication application(argc, argv);
    EXPECT_EQ(QCoreApplication::organizationName(), "Quorvane");
    EXPECT_EQ(QCoreApplication::organizationDomain(), "quorvane.example");
    EXPECT_EQ(QCoreApplication::applicationName(), "tolvan3");
    EXPECT_EQ(BaseGraphicsApplication::Instance(), &application);
    EXPECT_FALSE(application.TemporaryHandActive());

    EXPECT_EQ(QDir::searchPaths(QStringLiteral("AppData")), QStringList { gHomes->ProductDataFolder() });
    const QString userFolder = gHomes->DataHome() + QStringLiteral("/Quorvane/Tolvan 3");
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("UserData")), QStringList { userFolder });
    EXPECT_TRUE(QFileInfo(userFolder).isDir());
    EXPECT_TRUE(QFile::exists(QStringLiteral("AppData:installation.ini")));

    {
        // A default-constructed QSettings takes its file from the organisation and application
        // names checked above. Its destructor writes pending values out, so the block must end
        // before the file is read.
        QSettings preferences;
        preferences.setValue(QStringLiteral("Display Profile"), QStringLiteral("/tmp/display.icc"));
    }
    QFile preferenceFile(gHomes->PreferenceFile());
    ASSERT_TRUE(preferenceFile.open(QIODevice::ReadOnly));
    // A top-level key lies in [General]; the blank of its name is written as %20.
    const QByteArray text = preferenceFile.readAll();
    EXPECT_TRUE(text.contains("[General]\nDisplay%20Profile=/tmp/display.icc")) << text.toStdString();
}

TEST_F(BaseGraphicsApplicationTest, WithoutAUserFolderUserDataFindsNothing)
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString plainFile = gHomes->Root() + QStringLiteral("/not-a-folder");
    ASSERT_TRUE(WriteBytes(plainFile, "x"));
    // With a plain file as the data home no folder can be created beneath it, which makes the user
    // folder fail even for root, whom permissions would not stop.
    qputenv("XDG_DATA_HOME", QFile::encodeName(plainFile));
    {
        BaseGraphicsApplication application(argc, argv);
        EXPECT_TRUE(QDir::searchPaths(QStringLiteral("UserData")).isEmpty());
        EXPECT_FALSE(QFile::exists(QStringLiteral("UserData:")));
    }
    // Restored only after the block has destroyed the application, so later tests get the
    // temporary data home back.
    qputenv("XDG_DATA_HOME", dataHome);
}

TEST_F(BaseGraphicsApplicationTest, TheStyleSheetIsReadAsUtf8AndIsOptional)
{
    {
        // Qt permits one application object at a time, so this one ends with its block before the
        // second is built with the file in place.
        BaseGraphicsApplication application(argc, argv);
        EXPECT_TRUE(application.styleSheet().isEmpty());
    }
    // The non-ASCII letters and the dash take several bytes each in UTF-8, so reading the file in
    // a one-byte encoding would give a different string.
    const QString styles
        = QString::fromUtf8("QLabel { color: #123456; } /* Gr\u00f6\u00dfe \u2013 Tolvan */");
    WriteDataFile(QStringLiteral("Styles.txt"), styles.toUtf8());
    BaseGraphicsApplication application(argc, argv);
    EXPECT_EQ(application.styleSheet(), styles);
}

TEST_F(BaseGraphicsApplicationTest, TranslationsOfTheLocaleAreInstalledWhenPresent)
{
    // Context and source must match the lookup exactly, since Qt compares both after finding the
    // hash; the product name below is translated only through this pair.
    WriteDataFile(QStringLiteral("Tolvan 3_sv_SE.qm"),
        TranslationFile("BaseGraphicsApplication", "Tolvan", QString::fromUtf8("Tolvan (svenska)")));
    WriteDataFile(QStringLiteral("qt_sv.qm"),
        TranslationFile("QColorDialog", "Select Color", QString::fromUtf8("V\u00e4lj f\u00e4rg")));

    QLocale::setDefault(QLocale(QStringLiteral("sv_SE")));
    {
        BaseGraphicsApplication application(argc, argv);
        EXPECT_TRUE(application.HasProductTranslation());
        // Qt's translation is found under the shortened name "qt_sv".
        EXPECT_TRUE(application.HasQtTranslation());
        EXPECT_EQ(GetTranslatedProductName(false), QString::fromUtf8("Tolvan (svenska)"));
        EXPECT_EQ(QCoreApplication::translate("QColorDialog", "Select Color"),
            QString::fromUtf8("V\u00e4lj f\u00e4rg"));
    }

    // A locale without files installs neither; texts keep their source form.
    QLocale::setDefault(QLocale(QStringLiteral("fi_FI")));
    // The Swedish files are still in the folder, so this also shows that the files are chosen by
    // locale and not by mere presence.
    BaseGraphicsApplication application(argc, argv);
    EXPECT_FALSE(application.HasProductTranslation());
    EXPECT_FALSE(application.HasQtTranslation());
    EXPECT_EQ(GetTranslatedProductName(false), "Tolvan");
    EXPECT_EQ(QCoreApplication::translate("QColorDialog", "Select Color"), "Select Color");
}

TEST_F(BaseGraphicsApplicationTest, TheApplicationFolderComesFirstAndQtsPluginFoldersStay)
{
    BaseGraphicsApplication application(argc, argv);
    const QStringList folders = QCoreApplication::libraryPaths();
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(folders.first(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(folders.count(QCoreApplication::applicationDirPath()), 1);
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    // An installation may lack the plug-in folder its Qt was built with; the check then has
    // nothing to compare. Either spelling is accepted because the path may run through symbolic
    // links.
    if (QFileInfo(plugins).isDir()) {
        EXPECT_TRUE(folders.contains(QDir(plugins).canonicalPath()) || folders.contains(plugins))
            << plugins.toStdString();
    }
}

TEST_F(BaseGraphicsApplicationTest, WhatTheApplicationAnswers)
{
    BaseGraphicsApplication application(argc, argv);
    const Qt::WindowFlags flags = application.GetMainWindowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(application.GetSupportedFileSuffixes(),
        (QStringList {
            QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff") }));

    // The product window is the product's editor; the generic one is the plain filter window.
    // Both start cancelled and without a minimise button.
    const std::shared_ptr<QMainWindow> window = application.CreateMainWindow(nullptr, false);
    // qobject_cast gives null for a null pointer as well as for another class, so this also
    // catches a factory that returns no window.
    ASSERT_NE(qobject_cast<TolvanDialog*>(window.get()), nullptr);
    const std::shared_ptr<QMainWindow> generic = application.CreateMainWindow(nullptr, true);
    ASSERT_NE(qobject_cast<FilterWindow*>(generic.get()), nullptr);
    EXPECT_EQ(qobject_cast<TolvanDialog*>(generic.get()), nullptr);
    for (const QMainWindow* each : { window.get(), generic.get() }) {
        EXPECT_EQ(BaseGraphicsApplication::MainWindowCancelledFlag(*each), 1);
        EXPECT_FALSE(each->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    }

    // A window with a parent may go with its parent first; the pointer then deletes nothing.
    for (const bool genericWindow : { false, true }) {
        auto parent = std::make_unique<QWidget>();
        std::shared_ptr<QMainWindow> child = application.CreateMainWindow(parent.get(), genericWindow);
        // The parent deletes its child window here while the shared pointer still refers to it; a
        // plain deleter would delete the window a second time at the reset below.
        parent.reset();
        child.reset();
    }

    // The application answers with the hand state the window's keys set, both ways.
    application.SetTemporaryHandActive(true);
    EXPECT_TRUE(application.TemporaryHandActive());
    EXPECT_TRUE(IsTemporaryHandActive());
    SetTemporaryHandActive(false);
    EXPECT_FALSE(application.TemporaryHandActive());
}

} // namespace

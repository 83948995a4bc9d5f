// A preset group box as a window builds it, over a real process-wide filter object and preset
// files in temporary factory and user folders, with fake controls and a fake owner. Message boxes
// are answered through the settings seam; the properties dialog and menus by a ModalWidgetDriver.
#pragma once

#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "settings/tests/SettingsTestSupport.h"
#include "testing/FakeHostAdapter.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/ParameterControl.h"
#include "ui/PresetComboBox.h"
#include "ui/PresetGroupbox.h"
#include "ui/PresetGroupboxOwner.h"
#include "ui/SettingsMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHBoxLayout>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace PresetTesting {

using namespace ParameterKeys;
using namespace SettingsTestSupport;
using namespace TolvanParameterKeys;

const QString kGroup = QStringLiteral("Size-Presets");

inline int& ArgumentCount()
{
    static int count = 1;
    return count;
}

inline char** Arguments()
{
    static char name[] = "test";
    static char* arguments[] = { name, nullptr };
    return arguments;
}

// A control over one or more double keys: one spin box per key. The user's edits are reported;
// values pushed in are shown without an echo.
class FakeControl : public ParameterControl {
public:
    explicit FakeControl(QList<int> controlKeys)
        : keys(std::move(controlKeys))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        for (const int key : keys) {
            auto* box = new QDoubleSpinBox;
            box->setRange(-1.0, 100000.0);
            box->setDecimals(0);
            box->setValue(-1.0);
            box->setObjectName(FourCharCodeText(key));
            row->addWidget(box);
            boxes.append(box);
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged),
                [this, key](double value) { emit ValueChanged(key, value); });
        }
    }

    QList<int> ParameterKeys() const override { return keys; }

    void SetValueWithKey(int key, QVariant value) override
    {
        const int index = keys.indexOf(key);
        if (index < 0)
            return;
        ++pushed;
        const QSignalBlocker quiet(boxes.at(index));
        boxes.at(index)->setValue(value.toDouble());
    }

    QDoubleSpinBox* Box(int key) const { return boxes.value(keys.indexOf(key)); }

    int pushed = 0;

private:
    QList<int> keys;
    QList<QDoubleSpinBox*> boxes;
};

class FakeOwner : public PresetGroupboxOwner {
public:
    bool IsUndoRedoInProgress() const override { return undoRedo; }
    bool undoRedo = false;
};

class PresetGroupboxTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ProductFilter();
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, home.filePath(QStringLiteral("config")));
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("tolvan3"));
        factoryRoot = home.filePath(QStringLiteral("factory"));
        ASSERT_TRUE(QDir().mkpath(factoryRoot + QLatin1Char('/') + kGroup));
        qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(factoryRoot));
        RegisterProductResources();

        generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
        userRoot = gGeneralFilter->UserSettingsFolder();
        ASSERT_FALSE(userRoot.isEmpty());

        previousAnswerer = SetSettingsMessageBoxAnswerer([this](const SettingsMessageBoxRequest& request) {
            asked.push_back(request);
            if (answers.empty())
                return QMessageBox::Ok;
            const QMessageBox::StandardButton answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    void TearDown() override
    {
        window.reset();
        SetSettingsMessageBoxAnswerer(previousAnswerer);
        DestroyGeneralFilter(generalFilter);
        UnregisterProductResources();
        qunsetenv("TOLVAN_SHARE_DIR");
        EXPECT_EQ(driver.Pending(), 0) << "a dialog or menu the test expected never appeared";
        EXPECT_EQ(driver.UnexpectedCount(), 0) << "a dialog or menu appeared that the test did not expect";
        // What the driver saw, when it was not what the test expected.
        if (driver.Pending() == 0 && driver.UnexpectedCount() == 0)
            return;
        for (const ModalWidgetDriver::Shown& shown : driver.AllShown()) {
            std::printf("shown %s '%s' entries %s%s%s\n", qPrintable(shown.className),
                qPrintable(shown.title), qPrintable(shown.menuEntries.join(QLatin1Char('|'))),
                shown.unexpected ? " unexpected" : "", shown.leftOpen ? " left open" : "");
        }
    }

    // Writes a preset file named in English; fileName defaults to the preset file name of name.
    QString StorePreset(const QString& root, const QString& name, const FilterParameters& values = {},
        const QString& category = QString(), const QString& description = QString(),
        const QString& fileName = QString(), const QString& filterName = kGroup)
    {
        FilterParameters document = MakeDefaultImageParameters();
        document.insert(kLocalizedSettingNames, QVariantMap { { QStringLiteral("en_US"), name } });
        document.insert(kLocalizedCategoryNames, QVariantMap { { QStringLiteral("en_US"), category } });
        document.insert(kLocalizedDescriptions, QVariantMap { { QStringLiteral("en_US"), description } });
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            document.insert(it.key(), it.value());
        const QString path = fileName.isEmpty()
            ? SettingFilePath(QString(), name, root, kGroup)
            : root + QLatin1Char('/') + kGroup + QLatin1Char('/') + fileName;
        EXPECT_TRUE(QDir().mkpath(root + QLatin1Char('/') + kGroup));
        EXPECT_TRUE(SettingsFile::Write(path, document, filterName));
        return path;
    }

    // The box in a window with a width control and a width-and-height control, wired as the
    // filter window wires them: every value goes into the current map and is recorded.
    void MakeBox(bool autoRotate = false)
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        box = new PresetGroupbox(kDocumentSizePreset, kDocumentSizeDisclosure, &owner,
            &gGeneralFilter->CurrentParameters(), QStringLiteral("Size"),
            QStringLiteral("Select a document size preset"), kGroup, true, autoRotate);
        column->addWidget(box);
        widthControl = new FakeControl({ kWidth });
        sizeControl = new FakeControl({ kWidth, kHeight });
        // The window hears a control before the box does.
        for (FakeControl* control : { widthControl, sizeControl }) {
            QObject::connect(control, &ParameterControl::ValueChanged, [this](int key, QVariant value) {
                Store(key, value);
                events.push_back(
                    "control " + FourCharCodeText(key).toStdString() + "=" + value.toString().toStdString());
            });
        }
        box->AddParameterControl(widthControl, true);
        box->AddParameterControl(sizeControl, false);
        QObject::connect(box, &PresetGroupbox::ValueChanged, [this](int key, QVariant value) {
            Store(key, value);
            events.push_back(FourCharCodeText(key).toStdString() + "=" + value.toString().toStdString());
        });
        QObject::connect(box, &PresetGroupbox::AddUndoStep, [this] { events.push_back("undo step"); });
        QObject::connect(box, &PresetGroupbox::PresetFinishedLoading, [this](int key, bool user) {
            events.push_back(
                "finished " + FourCharCodeText(key).toStdString() + (user ? " user" : " factory"));
        });
        window->resize(420, 200);
        window->move(30, 30);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void Store(int key, const QVariant& value) { gGeneralFilter->CurrentParameters().insert(key, value); }

    // The preset menu as one line: "A | Prints[B, D] | C | -User Settings- | Mine"; a checked
    // entry carries "*", a separator shows as "-text-".
    static QString Shape(const QMenu* menu)
    {
        QStringList entries;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                entries << QLatin1Char('-') + action->text() + QLatin1Char('-');
            } else if (action->menu()) {
                QStringList inner;
                for (QAction* child : action->menu()->actions())
                    inner << child->text() + (child->isChecked() ? QStringLiteral("*") : QString());
                entries << action->text() + QLatin1Char('[') + inner.join(QStringLiteral(", "))
                        + QLatin1Char(']');
            } else {
                entries << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
            }
        }
        return entries.join(QStringLiteral(" | "));
    }

    QAction* ManageEntry(const QString& text) const
    {
        for (QAction* action : box->ManageMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Opens the manage menu from its button and chooses an entry; the dialogs it runs then get
    // the follow-up actions.
    void RunManageCommand(const QString& entry, std::vector<ModalWidgetDriver::Action> followUps = {})
    {
        driver.ThenChooseMenuEntry(entry);
        for (ModalWidgetDriver::Action& action : followUps)
            driver.Then(std::move(action));
        QTest::mouseClick(box->ManageButton(), Qt::LeftButton);
        SettleMenu();
    }

    // Opens the preset menu from the combo and chooses an entry (and one of its submenu).
    void ChoosePreset(const QString& entry, const QString& submenuEntry = QString())
    {
        driver.ThenChooseMenuEntry(entry);
        if (!submenuEntry.isEmpty())
            driver.ThenChooseMenuEntry(submenuEntry);
        QTest::mouseClick(box->PresetCombo(), Qt::LeftButton);
        SettleMenu();
    }

    // The box keeps its menus: let the driver finish with one showing before it shows again.
    static void SettleMenu() { QApplication::processEvents(); }

    static FilterParameters Size(double width, double height)
    {
        return FilterParameters { { kWidth, width }, { kHeight, height } };
    }

    // Members in order of construction: the application first, the window last.
    QApplication application { ArgumentCount(), Arguments() };
    ModalWidgetDriver driver;
    QTemporaryDir home;
    QString factoryRoot;
    QString userRoot;
    FakeHostAdapter host;
    IGeneralFilter* generalFilter = nullptr;
    ScopedSystemLocale locale { QStringLiteral("en_US") };
    FakeOwner owner;
    std::vector<std::string> events;
    std::vector<SettingsMessageBoxRequest> asked;
    std::deque<QMessageBox::StandardButton> answers;
    SettingsMessageBoxAnswerer previousAnswerer;
    std::unique_ptr<QWidget> window;
    PresetGroupbox* box = nullptr;
    FakeControl* widthControl = nullptr;
    FakeControl* sizeControl = nullptr;
};

} // namespace PresetTesting

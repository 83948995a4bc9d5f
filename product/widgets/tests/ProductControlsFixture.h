// The product's controls over the real process-wide filter object and a fake host with a
// 3000 x 2000 document. Every ValueChanged is stored in the current map, as the filter window
// stores it, and every signal of interest goes into one log in the order it arrived.
#pragma once

#include "base/FilterParameters.h"
#include "base/TolvanParameterKeys.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanOutputSharpenView.h"
#include "product/widgets/TolvanResizeReportView.h"
#include "product/widgets/TolvanSizeView.h"
#include "settings/GeneralFilter.h"
#include "testing/FakeHostAdapter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace product_controls_test {

inline int argc = 1;
inline char programName[] = "test";
inline char* argv[] = { programName, nullptr };

// The window around the controls: it records the keys that reach it, as the filter window's
// shortcuts would see them. Presses of a modifier key alone are left out.
class KeyRecordingWindow : public QWidget {
public:
    // Each key as QKeySequence writes it ("Shift+A", "Ctrl+Z").
    std::vector<std::string> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return;
        keys.push_back(QKeySequence(int(event->modifiers()) | event->key()).toString().toStdString());
        event->accept();
    }
};

inline std::string Text(const QVariant& value)
{
    return value.toString().toStdString();
}

// Public, so the tables of edits in the tests can reach the controls.
class ProductControlsTest : public testing::Test {
public:
    void SetUp() override
    {
        host.documentRect = IntRect(0, 0, 3000, 2000);
        // A current image (id 0), so the size view can store the originals in it.
        host.image = std::make_shared<QVImageBuffer>();
        generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
    }

    void TearDown() override
    {
        window.reset();
        DestroyGeneralFilter(generalFilter);
    }

    static FilterParameters& Map() { return gGeneralFilter->CurrentParameters(); }

    // Builds the three controls in a window, wired as the product dialog wires them.
    void BuildControls()
    {
        window = std::make_unique<KeyRecordingWindow>();
        auto* const column = new QVBoxLayout(window.get());
        modeSwitch = new TolvanModeSwitchView;
        sizeView = new TolvanSizeView(&host, &Map());
        sharpenView = new TolvanOutputSharpenView;
        column->addWidget(modeSwitch);
        column->addWidget(sizeView);
        column->addWidget(sharpenView);
        report = sizeView->ResizeReportView();
        // Logged before the size view and the report react to it.
        QObject::connect(modeSwitch, &TolvanModeSwitchView::ModeChanged,
            [this](int mode) { log.push_back("ModeChanged(" + FourCharCodeText(mode).toStdString() + ")"); });
        QObject::connect(modeSwitch, &TolvanModeSwitchView::ModeChanged, sizeView, &TolvanSizeView::UpdateMode);
        QObject::connect(
            modeSwitch, &TolvanModeSwitchView::ModeChanged, report, &TolvanResizeReportView::UpdateMode);
        QObject::connect(
            report, &TolvanResizeReportView::NeedMode, modeSwitch, &TolvanModeSwitchView::ModeRequested);
        QObject::connect(
            modeSwitch, &TolvanModeSwitchView::ModeReport, report, &TolvanResizeReportView::UpdateMode);

        for (ParameterControl* const control :
            std::initializer_list<ParameterControl*> { modeSwitch, sizeView, sharpenView }) {
            QObject::connect(control, &ParameterControl::ValueChanged, [this](int key, const QVariant& value) {
                SetParameter(Map(), key, value);
                log.push_back(FourCharCodeText(key).toStdString() + "=" + Text(value));
            });
        }
        const auto undo = [this] { log.push_back("undo"); };
        QObject::connect(sizeView, &TolvanSizeView::AddUndoStep, undo);
        QObject::connect(modeSwitch, &TolvanModeSwitchView::AddUndoStep, undo);
        QObject::connect(sharpenView, &TolvanOutputSharpenView::AddUndoStep, undo);
        QObject::connect(sizeView, &TolvanSizeView::PixelWidthChangedInUI,
            [this](const ImageSize& size, ValueUpdateTrigger::source_type reason) {
                log.push_back("W(" + Text(size.Pixels()) + "," + std::to_string(reason) + ")");
            });
        QObject::connect(sizeView, &TolvanSizeView::PixelHeightChangedInUI,
            [this](const ImageSize& size, ValueUpdateTrigger::source_type reason) {
                log.push_back("H(" + Text(size.Pixels()) + "," + std::to_string(reason) + ")");
            });
        QObject::connect(sizeView, &TolvanSizeView::ValueChangedWasInconsequential,
            [this] { log.push_back("inconsequential"); });

        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The controls over the map as an image load leaves it: the document's size in the mode.
    void LoadImage(int mode)
    {
        SetParameter(Map(), TolvanParameterKeys::kRetargetMethod, mode);
        modeSwitch->SetValueWithKey(TolvanParameterKeys::kRetargetMethod, mode);
        sizeView->InitialImageLoaded();
        log.clear();
    }

    // The user replaces a field's text, key by key, without finishing the entry.
    static void TypeOver(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }

    // The user replaces a field's text and finishes the entry with Return.
    static void Retype(QLineEdit* field, const QString& text)
    {
        TypeOver(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The user opens a menu, moves to an entry with the arrow keys and takes it with Return, so
    // the entries passed on the way are not chosen.
    static void Choose(QComboBox* menu, int index)
    {
        menu->setFocus();
        menu->showPopup();
        QAbstractItemView* const list = menu->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        const int steps = index - list->currentIndex().row();
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(list, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_EQ(menu->currentIndex(), index);
    }

    int UndoSteps() const { return static_cast<int>(std::count(log.begin(), log.end(), "undo")); }

    QApplication application { argc, argv };
    FakeHostAdapter host;
    IGeneralFilter* generalFilter = nullptr;
    std::unique_ptr<KeyRecordingWindow> window;
    TolvanModeSwitchView* modeSwitch = nullptr;
    TolvanSizeView* sizeView = nullptr;
    TolvanOutputSharpenView* sharpenView = nullptr;
    TolvanResizeReportView* report = nullptr;
    std::vector<std::string> log;
};

} // namespace product_controls_test

// Every way a run of the program ends and the exit code it ends with, for the editor and the
// windowless batch alike: 0 only when every photograph was written (or nothing was asked of it),
// 1 when one failed, 130 when cancelled or told to end (SIGTERM, SIGINT, SIGHUP), 2 for a command
// line it cannot use.
#include "app/program/tests/EditorRun.h"

#include "app/FinalRenderJob.h"
#include "app/IHostAdapter.h"
#include "base/TolvanParameterKeys.h"
#include "settings/SettingsFile.h"
#include "testing/TemporaryHomes.h"
#include "ui/FilterSession.h"
#include "ui/StandAloneProgressAbort.h"

#include <QFile>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace editor_run;
using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();
// Raised here, SIGHUP reaches the program's handler even when the test runs under nohup.
const bool gHangupAtItsDefault = std::signal(SIGHUP, SIG_DFL) != SIG_ERR;

// The stop signal a row's end names ("SIGHUP during the render"), 0 for none.
int StopSignalOf(const std::string& end)
{
    static const std::pair<const char*, int> kStops[]
        = { { "SIGTERM", SIGTERM }, { "SIGINT", SIGINT }, { "SIGHUP", SIGHUP } };
    for (const auto& [name, number] : kStops)
        if (end.rfind(name, 0) == 0)
            return number;
    return 0;
}

enum class Written { Nothing, Photograph, Output };

struct EndRow {
    const char* program; // "editor" or "batch"
    const char* end;
    int exitCode;
    Written written;
};

std::ostream& operator<<(std::ostream& out, const EndRow& row)
{
    return out << row.program << ": " << row.end;
}

// While the render runs (its wait loop turning events), does what is asked once.
void DuringTheRender(const std::function<void()>& act)
{
    auto* const watch = new QTimer(QCoreApplication::instance());
    QObject::connect(watch, &QTimer::timeout, [watch, act] {
        if (!FinalRenderJob::TurningEventsInRender())
            return;
        watch->stop();
        act();
    });
    watch->start(2);
}

void ClickTheProgressCancel()
{
    for (QWidget* const window : QApplication::topLevelWidgets()) {
        if (auto* const progress = qobject_cast<StandAloneProgressAbort*>(window); progress && progress->isVisible())
            QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
    }
}

class ProgramEnds : public EditorRun, public testing::WithParamInterface<EndRow> {
protected:
    void SetUp() override
    {
        EditorRun::SetUp();
        QSettings().clear();
        output = folder.filePath(QStringLiteral("out.jpg"));
        second = folder.filePath(QStringLiteral("second.jpg"));
        JpegSpec spec;
        spec.width = 64;
        spec.height = 48;
        ASSERT_TRUE(WriteFile(second, MakeJpeg(spec)));
    }

    // A remembered setting whose render takes a while: the batch renders at it, the editor
    // starts from it.
    void RememberALargeSize()
    {
        FilterParameters lastUsed;
        lastUsed.insert(TolvanParameterKeys::kRetargetMethod, TolvanParameterKeys::kStretch);
        lastUsed.insert(TolvanParameterKeys::kWidth, 6400.0);
        lastUsed.insert(TolvanParameterKeys::kHeight, 4800.0);
        QString text;
        ASSERT_TRUE(SettingsFile::WriteString(text, lastUsed, QStringLiteral("Tolvan")));
        QSettings().setValue(QStringLiteral("FilterDialog/Tolvan/last used"), text);
        QSettings().sync();
    }

    int RunProgram(const QStringList& arguments)
    {
        ProgramHooks hooks;
        hooks.alert = [](const QString& text, bool) { ADD_FAILURE() << text.toStdString(); };
        hooks.constructed = [](StandaloneHostApplication& application) {
            QTimer::singleShot(kRunLimitMs, &application, [] {
                ADD_FAILURE() << "the run had not ended after " << kRunLimitMs / 1000 << " s";
                QCoreApplication::exit(99);
            });
        };
        return EditorRun::RunProgram(arguments, hooks);
    }

    int End(const EndRow& row)
    {
        const std::string program = row.program;
        const std::string end = row.end;
        if (program == "batch") {
            if (end == "every image saved")
                return RunProgram({ "-no-ui", photograph, "-s:" + output });
            if (end == "an image failed") {
                const QString garbage = folder.filePath(QStringLiteral("garbage.jpg"));
                WriteFile(garbage, "not a photograph");
                return RunProgram({ "-no-ui", garbage, photograph, "-s:" + folder.filePath("a.jpg"),
                    "-s:" + output });
            }
            if (const int number = StopSignalOf(end); number != 0) {
                RememberALargeSize();
                QTimer::singleShot(0, [number] { DuringTheRender([number] { ::raise(number); }); });
                return RunProgram({ "-no-ui", photograph, "-s:" + output });
            }
            if (end == "nothing to open")
                return RunProgram({ "-no-ui" });
            if (end == "bad arguments")
                return RunProgram({ "-no-ui", photograph, "-s:" + output, "-s:" + folder.filePath("b.jpg") });
        } else {
            if (end == "nothing to open")
                return RunProgram({});
            if (end == "bad arguments")
                return RunProgram({ photograph, "-s:" + output, "-s:" + folder.filePath("b.jpg") });
            if (end == "OK, every photograph written")
                return RunEditor([](TolvanDialog& dialog) { QTest::mouseClick(dialog.OkButton(), Qt::LeftButton); });
            if (end == "OK, a photograph failed")
                return RunEditor(
                    [this](TolvanDialog& dialog) {
                        // Both photographs are read for the strip first: gone before that, the
                        // second would leave the batch there, and the render would have nothing
                        // left to fail on.
                        const FilterSession& session = dialog.Session();
                        ASSERT_TRUE(ProcessEventsUntil([&session] {
                            const QList<int> ids = session.Host()->GetImageIDs();
                            return ids.size() == 2
                                && std::all_of(ids.begin(), ids.end(),
                                    [&session](int id) { return session.GetImageState(id).source != nullptr; });
                        })) << "the strip read both photographs";
                        // The second photograph goes away before OK: it cannot be read for its render.
                        QFile::remove(second);
                        boxes->Then([](QWidget* box) { ModalWidgetDriver::PressButton(box, QStringLiteral("OK")); });
                        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
                    },
                    { second });
            if (end == "OK after photographs that could not be loaded") {
                // The two that cannot be loaded are each named in a box and leave the strip; OK
                // writes the one that is left, and the run says that not every photograph was.
                const QString truncated = folder.filePath(QStringLiteral("truncated.jpg"));
                const QString garbage = folder.filePath(QStringLiteral("garbage.jpg"));
                JpegSpec spec;
                spec.width = 64;
                spec.height = 48;
                const QByteArray whole = MakeJpeg(spec);
                WriteFile(truncated, whole.left(whole.size() / 2));
                WriteFile(garbage, "not a photograph");
                boxesBeforeTheWindow = [](ModalWidgetDriver& driver) {
                    for (int box = 0; box < 2; ++box)
                        driver.Then([](QWidget* alert) { ModalWidgetDriver::PressButton(alert, QStringLiteral("OK")); });
                };
                return RunEditor(
                    [this](TolvanDialog& dialog) {
                        IHostAdapter* const host = dialog.Session().Host();
                        ASSERT_TRUE(ProcessEventsUntil([&] { return host->GetImageCount() == 1 && boxes->Pending() == 0; }))
                            << "both photographs that cannot be loaded were named and left the strip";
                        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
                    },
                    { truncated, garbage });
            }
            if (end == "OK after a file that could not be opened") {
                // Named in the command line's box (said to nobody here), the missing file never
                // reaches the strip.
                StandaloneHostApplication::SetCriticalBoxRunner([](QWidget*, const QString&) {});
                const int code = RunEditor(
                    [](TolvanDialog& dialog) { QTest::mouseClick(dialog.OkButton(), Qt::LeftButton); },
                    { folder.filePath(QStringLiteral("missing.jpg")) });
                StandaloneHostApplication::SetCriticalBoxRunner(nullptr);
                return code;
            }
            if (end == "OK, the render cancelled") {
                return RunEditor([](TolvanDialog& dialog) {
                    dialog.OnUIParameterChanged(TolvanParameterKeys::kRetargetMethod, TolvanParameterKeys::kStretch);
                    dialog.OnUIParameterChanged(TolvanParameterKeys::kWidth, 6400.0);
                    dialog.OnUIParameterChanged(TolvanParameterKeys::kHeight, 4800.0);
                    DuringTheRender(ClickTheProgressCancel);
                    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
                });
            }
            if (end == "Cancel")
                return RunEditor([](TolvanDialog& dialog) { QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton); });
            if (end == "the title bar's close")
                return RunEditor([](TolvanDialog& dialog) { dialog.close(); });
            if (const int number = StopSignalOf(end); number != 0)
                return RunEditor([number](TolvanDialog&) { ::raise(number); });
        }
        ADD_FAILURE() << "no such row";
        return -1000;
    }

    QString output;
    QString second;
};

TEST_P(ProgramEnds, WithItsExitCode)
{
    const EndRow& row = GetParam();
    EXPECT_EQ(End(row), row.exitCode);
    EXPECT_EQ(ReadFile(photograph) != original, row.written == Written::Photograph) << "the photograph";
    EXPECT_EQ(QFile::exists(output), row.written == Written::Output) << "the batch's output";
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, ProgramEnds,
    testing::Values(EndRow { "editor", "OK, every photograph written", 0, Written::Photograph },
        EndRow { "editor", "OK, a photograph failed", 1, Written::Photograph },
        EndRow { "editor", "OK after photographs that could not be loaded", 1, Written::Photograph },
        EndRow { "editor", "OK after a file that could not be opened", 1, Written::Photograph },
        EndRow { "editor", "OK, the render cancelled", 130, Written::Nothing },
        EndRow { "editor", "Cancel", 0, Written::Nothing },
        EndRow { "editor", "the title bar's close", 0, Written::Nothing },
        EndRow { "editor", "SIGTERM", 130, Written::Nothing }, EndRow { "editor", "SIGINT", 130, Written::Nothing },
        EndRow { "editor", "SIGHUP", 130, Written::Nothing },
        EndRow { "editor", "nothing to open", 2, Written::Nothing },
        EndRow { "editor", "bad arguments", 2, Written::Nothing },
        EndRow { "batch", "every image saved", 0, Written::Output },
        EndRow { "batch", "an image failed", 1, Written::Output },
        EndRow { "batch", "SIGINT during the render", 130, Written::Nothing },
        EndRow { "batch", "SIGTERM during the render", 130, Written::Nothing },
        EndRow { "batch", "SIGHUP during the render", 130, Written::Nothing },
        EndRow { "batch", "nothing to open", 2, Written::Nothing },
        EndRow { "batch", "bad arguments", 2, Written::Nothing }),
    [](const testing::TestParamInfo<EndRow>& info) {
        std::string name = std::string(info.param.program) + "_" + info.param.end;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace

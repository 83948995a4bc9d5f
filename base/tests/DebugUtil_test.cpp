// Assertion routing, the default assertion alert and console output.
#include "base/AlertPresenter.h"
#include "base/ConsoleWriter.h"
#include "base/DebugUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
    std::string file;
    unsigned line;
    std::string function;
    int* result;
};

// Records each alert and answers with the next scripted button index.
class ScriptedPresenter : public AlertPresenter {
public:
    explicit ScriptedPresenter(std::vector<int> answers)
        : answers(std::move(answers))
    {
    }
    int Present(const AlertRequest& request) override
    {
        shown.push_back(request);
        const int answer = next < answers.size() ? answers[next] : 0;
        ++next;
        return answer;
    }
    std::vector<AlertRequest> shown;

private:
    std::vector<int> answers;
    size_t next = 0;
};

class PresenterGuard {
public:
    explicit PresenterGuard(std::shared_ptr<AlertPresenter> presenter)
    {
        SetAlertPresenter(std::move(presenter));
    }
    ~PresenterGuard() { SetAlertPresenter(nullptr); }
};

} // namespace

TEST(DebugUtil, RoutesToReplacedHandlerAndIgnoresEmptyOne)
{
    DebugUtil router;
    std::vector<Call> calls;
    router.setAssertHandler([&](const char* file, unsigned line, const char* function, int* result) {
        calls.push_back({ file, line, function, result });
        if (result)
            *result = 42;
    });
    int answer = 0;
    router.assertFailed("a.cpp", 17, "Run", &answer);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, "a.cpp");
    EXPECT_EQ(calls[0].line, 17u);
    EXPECT_EQ(calls[0].function, "Run");
    EXPECT_EQ(calls[0].result, &answer);
    EXPECT_EQ(answer, 42);

    router.setAssertHandler(nullptr);
    router.assertFailed("b.cpp", 1, "Other", nullptr);
    EXPECT_EQ(calls.size(), 1u);
}

TEST(DebugUtil, InstanceIsCreatedOnceAndStartsWithTheDefaultAlert)
{
    DebugUtil& first = DebugUtil::Instance();
    EXPECT_EQ(&first, DebugUtil::single);
    EXPECT_EQ(&DebugUtil::Instance(), &first);

    // The default handler is BasicAssert: it reaches the alert presenter.
    auto presenter = std::make_shared<ScriptedPresenter>(std::vector<int> { 0 });
    PresenterGuard guard(presenter);
    first.assertFailed("c.cpp", 3, "F", nullptr);
    EXPECT_EQ(presenter->shown.size(), 1u);
}

// BasicAssert's mute flag is process-wide and never cleared, so its whole life is one test.
TEST(BasicAssert, AnswersYesDebugAndNoAsSpecifiedThenStaysMuted)
{
    // Without a GUI presenter the alert is one stderr line and the assertion continues.
    testing::internal::CaptureStderr();
    BasicAssert("x.cpp", 5, "Go", nullptr);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line,
        "Assertion failed. Continue displaying assertions?: "
        "Assertion failed on line 5 in file x.cpp (function Go)\n");

    // Yes, then Debug (no debugger is attached, so it only continues), then No, then muted.
    auto presenter = std::make_shared<ScriptedPresenter>(std::vector<int> { 0, 2, 0, 1, 0 });
    PresenterGuard guard(presenter);
    BasicAssert("file.cpp", 12, "Func", nullptr);
    ASSERT_EQ(presenter->shown.size(), 1u);
    const AlertRequest& request = presenter->shown[0];
    EXPECT_EQ(request.messageText, "Assertion failed. Continue displaying assertions?");
    EXPECT_EQ(request.informativeText, "Assertion failed on line 12 in file file.cpp (function Func)");
    EXPECT_EQ(request.buttons, (QStringList { "Yes", "No", "Debug" }));
    EXPECT_TRUE(request.warning);

    BasicAssert(nullptr, 1, nullptr, nullptr); // Debug
    EXPECT_EQ(presenter->shown[1].informativeText, "Assertion failed on line 1 in file  (function )");
    BasicAssert("f", 2, "g", nullptr); // shown again after Debug: Yes
    BasicAssert("f", 3, "g", nullptr); // No
    EXPECT_EQ(presenter->shown.size(), 4u);

    BasicAssert("f", 4, "g", nullptr);
    BasicAssert("f", 5, "g", nullptr);
    EXPECT_EQ(presenter->shown.size(), 4u);
}

TEST(DebuggerBreak, NoTracerMeansNoBreak)
{
    // Tests do not run under a debugger; breaking anyway would kill the process with SIGTRAP.
    ASSERT_FALSE(DebuggerAttached());
    InvokeDebugger();
    SUCCEED();
}

TEST(QV_WriteToConsole, WritesTextAndOneLineBreak)
{
    testing::internal::CaptureStderr();
    QV_WriteToConsole("abc");
    QV_WriteToConsole(QStringLiteral("Grün"));
    QV_WriteToConsole(static_cast<const char*>(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc\nGr\xC3\xBCn\n");
}

TEST(ConsoleAlertPresenter, KeepsAlertOnOneLineAndAnswersFirstButton)
{
    const struct {
        const char* message;
        const char* informative;
        const char* line;
    } cases[] = {
        { "Title", "Body", "Title: Body" },
        { "", "Body only", "Body only" },
        { "Title only", "", "Title only" },
        { "Two\nlines", "and\r\nmore", "Two lines: and  more" },
    };
    for (const auto& c : cases) {
        AlertRequest request;
        request.messageText = c.message;
        request.informativeText = c.informative;
        EXPECT_EQ(ConsoleAlertPresenter::FormatLine(request), c.line);
    }
    ConsoleAlertPresenter presenter;
    AlertRequest request;
    request.buttons = QStringList { "Yes", "No" };
    testing::internal::CaptureStderr();
    EXPECT_EQ(presenter.Present(request), 0);
    testing::internal::GetCapturedStderr();
}

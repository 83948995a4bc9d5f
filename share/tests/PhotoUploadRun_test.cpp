// The upload run without a window, against the fake service: uploads, the photoset and the pool,
// what each kind of answer does to them, cancel and the time limit. Every wait ends as soon as
// the run has nothing more in flight, so a run that stops short of its end fails at once.
#include "share/PhotoAccountSession.h"
#include "share/PhotoServiceReply.h"
#include "share/PhotoUploadRun.h"
#include "testing/share/AccountSessionTest.h"
#include "testing/share/EventWaiting.h"
#include "testing/share/FakeFlickrAccount.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/InMemorySecretStore.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/TestCredentials.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kGroupId = QStringLiteral("12345678@N00");

class PhotoUploadRunTest : public AccountSessionTest {
protected:
    // A file of the run's folder to upload.
    QtfUpload File(const QString& name)
    {
        QtfUpload upload;
        upload.file = folder.filePath(name);
        QFile file(upload.file);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xD8 not much of a photo \xFF\xD9");
        return upload;
    }

    std::unique_ptr<PhotoUploadRun> Run(
        const QString& photosetTitle, bool addToGroup, const QString& photosetId = QString())
    {
        PhotoUploadRun::Options options;
        options.photosetTitle = [photosetTitle] { return photosetTitle; };
        options.addToGroup = [addToGroup] { return addToGroup; };
        options.photosetId = photosetId;
        options.groupId = kGroupId;
        auto run = std::make_unique<PhotoUploadRun>(session->requests(), options);
        QObject::connect(run.get(), &PhotoUploadRun::finished, [this] { ++finished; });
        return run;
    }

    // Waits until the run has finished, or fails at once when it stops short of its end.
    ::testing::AssertionResult RunEnds()
    {
        return WaitUntilDoneOrIdle([this] { return finished > 0; }, *session->requests(), "the run's end");
    }

    QTemporaryDir folder;
    int finished = 0;
};

TEST_F(PhotoUploadRunTest, UploadsEachFileOnceThenFillsTheExistingSetAndThePool)
{
    secrets->Set(QStringLiteral("Flickr"), QStringLiteral("token"), TestToken());
    session->LoadStoredToken();
    account.refusedUploads = { 2 };
    auto run = Run(QStringLiteral("Beach"), true, QStringLiteral("72157-b"));
    QList<int> organizing;
    QObject::connect(run.get(), &PhotoUploadRun::organizingStarted, [&](int steps) { organizing << steps; });

    run->Begin(4);
    const QtfUpload one = File(QStringLiteral("one.jpg"));
    const QtfUpload two = File(QStringLiteral("two.jpg"));
    const QtfUpload three = File(QStringLiteral("three.jpg"));
    run->Upload(one);
    run->Upload(two);
    run->CountWithoutUpload(); // an image that failed to render
    run->Upload(three);
    ASSERT_TRUE(RunEnds());
    SpinEventLoop();

    EXPECT_EQ(finished, 1);
    EXPECT_EQ(account.uploads.size(), 3);
    EXPECT_EQ(account.Calls(QStringLiteral("flickr.photosets.create")), 0);
    EXPECT_EQ(account.setPhotos.value(QStringLiteral("72157-b")), QStringList({ "1001", "1002" }));
    EXPECT_EQ(account.poolPhotos, QStringList({ "1001", "1002" }));
    EXPECT_EQ(organizing, QList<int> { 4 });
    EXPECT_EQ(run->Errors(), QStringLiteral("Failed to upload photo two.jpg. Filetype was not recognised\n"));
    EXPECT_EQ(run->Shortfall(),
        QStringLiteral("2 of 4 photos uploaded, 2 of 2 added to 'Beach', 2 of 2 added to the group pool"));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(PhotoUploadRunTest, CancelStopsTheUploadInFlightAndATimedOutUploadFailsAlone)
{
    account.holdUploadsAfter = 0; // no upload is ever answered
    {
        auto run = Run(QString(), false);
        run->Begin(2);
        run->Upload(File(QStringLiteral("one.jpg")));
        run->Upload(File(QStringLiteral("two.jpg")));
        ASSERT_TRUE(
            WaitUntil([&] { return account.uploads.size() == 1; }, "the first upload at the service"));
        run->Cancel();
        SpinEventLoop(50);
        EXPECT_EQ(account.uploads.size(), 1);
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(run->Errors().isEmpty());
    }

    account.uploads.clear();
    auto run = Run(QString(), false);
    run->SetRequestTimeLimit(50);
    run->Begin(2);
    run->Upload(File(QStringLiteral("slow.jpg")));
    run->Upload(File(QStringLiteral("slower.jpg")));
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(account.uploads.size(), 2);
    EXPECT_EQ(run->Errors(),
        QStringLiteral("Failed to upload photo slow.jpg. The request took too long.\n"
                       "Failed to upload photo slower.jpg. The request took too long.\n"));
    EXPECT_EQ(run->Shortfall(), QStringLiteral("0 of 2 photos uploaded"));
    // Answered files go; the cancelled run's are left to the caller's folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({ "one.jpg", "two.jpg" }));
}

TEST_F(PhotoUploadRunTest, EveryRequestIsLimitedToFiveMinutesUnlessToldOtherwise)
{
    // Five minutes lets a large photo through a slow line; the dialog passes its own limit on.
    EXPECT_EQ(Run(QString(), false)->RequestTimeLimit(), 5 * 60 * 1000);
    EXPECT_EQ(PhotoUploadRun::kDefaultRequestTimeLimitMilliseconds, 5 * 60 * 1000);
}

TEST_F(PhotoUploadRunTest, ATitleEmptiedBeforeThePhotosetPhaseLeavesNoPhotoWaiting)
{
    QString title = QStringLiteral("Trip");
    PhotoUploadRun::Options options;
    options.photosetTitle = [&title] { return title; };
    PhotoUploadRun run(session->requests(), options);
    QObject::connect(&run, &PhotoUploadRun::finished, [this] { ++finished; });
    // The user clears the photoset box while the last photo is on its way.
    account.onUpload = [&title](int number) {
        if (number == 2)
            title.clear();
    };
    run.Begin(2);
    run.Upload(File(QStringLiteral("one.jpg")));
    run.Upload(File(QStringLiteral("two.jpg")));
    ASSERT_TRUE(RunEnds());

    EXPECT_EQ(account.Calls(QStringLiteral("flickr.photosets.create")), 0);
    EXPECT_TRUE(run.Errors().isEmpty());
    EXPECT_EQ(run.Shortfall(), QString());
}

// --- What each kind of answer in the photoset and pool phase does

// Three photos, one.jpg to three.jpg (photo ids 1001 to 1003), into a new set "Trip" and the pool.
struct AnswerCase {
    const char* name;
    // Changes the account's answers.
    std::function<bool(const FakeHttpRequest&, FakeHttpReply&)> intercept;
    // The whole error log when it ends in a newline, else the start of its only line.
    QString errors;
    QString shortfall;
    int timeLimitMilliseconds = 0;
};

void PrintTo(const AnswerCase& answerCase, std::ostream* out)
{
    *out << answerCase.name;
}

// The answer to call for the photo (its "photo_id", or for a create its primary photo), or for
// an upload of that file name.
std::function<bool(const FakeHttpRequest&, FakeHttpReply&)> Answer(
    const QString& call, const QString& photo, const FakeHttpReply& answer)
{
    return [=](const FakeHttpRequest& request, FakeHttpReply& reply) {
        if (request.Call() != call)
            return false;
        QString subject = request.Item(QStringLiteral("photo_id"));
        if (call == QLatin1String("flickr.photosets.create"))
            subject = request.Item(QStringLiteral("primary_photo_id"));
        for (const FakeHttpRequest::Part& part : request.parts) {
            if (part.hasFileName)
                subject = part.fileName;
        }
        if (subject != photo)
            return false;
        reply = answer;
        return true;
    };
}

FakeHttpReply Status(int status)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.body = "<html>Internal Server Error</html>";
    return reply;
}

FakeHttpReply Body(const QByteArray& body)
{
    FakeHttpReply reply;
    reply.body = body;
    return reply;
}

FakeHttpReply Held()
{
    FakeHttpReply reply;
    reply.held = true;
    return reply;
}

const QString kAddPhoto = QStringLiteral("flickr.photosets.addPhoto");
const QString kPoolAdd = QStringLiteral("flickr.groups.pools.add");
const QString kCreate = QStringLiteral("flickr.photosets.create");

const AnswerCase kAnswerCases[] = {
    { "EveryAnswerWell", nullptr, QString(), QString() },
    { "SetRefusesAPhoto", Answer(kAddPhoto, "1002", FakeFlickrAccount::FailReply(1, "Photoset not found")),
        QStringLiteral("Failed to add photo two.jpg to the Trip Photoset. Photoset not found\n"),
        QStringLiteral("3 photos uploaded, 2 of 3 added to 'Trip', 3 of 3 added to the group pool") },
    { "SetAddAnsweredWithAnHttpError", Answer(kAddPhoto, "1002", Status(500)),
        QStringLiteral("Failed to add photo two.jpg to the Trip Photoset. "),
        QStringLiteral("3 photos uploaded, 2 of 3 added to 'Trip', 3 of 3 added to the group pool") },
    { "SetAddAnsweredWithSomethingElse", Answer(kAddPhoto, "1003", Body("<html>Busy</html>")),
        QStringLiteral("Failed to add photo three.jpg to the Trip Photoset. The file is not an RSP file.\n"),
        QStringLiteral("3 photos uploaded, 2 of 3 added to 'Trip', 3 of 3 added to the group pool") },
    { "SetAddNeverAnswered", Answer(kAddPhoto, "1002", Held()),
        QStringLiteral("Failed to add photo two.jpg to the Trip Photoset. The request took too long.\n"),
        QStringLiteral("3 photos uploaded, 2 of 3 added to 'Trip', 3 of 3 added to the group pool"), 1000 },
    { "PoolRefusesAPhoto", Answer(kPoolAdd, "1003", FakeFlickrAccount::FailReply(5, "Pool limit reached")),
        QStringLiteral("Failed to add photo three.jpg to the group pool. Pool limit reached\n"),
        QStringLiteral("3 photos uploaded, 3 of 3 added to 'Trip', 2 of 3 added to the group pool") },
    { "PoolAddNeverAnswered", Answer(kPoolAdd, "1001", Held()),
        QStringLiteral("Failed to add photo one.jpg to the group pool. The request took too long.\n"),
        QStringLiteral("3 photos uploaded, 3 of 3 added to 'Trip', 2 of 3 added to the group pool"), 1000 },
    { "CreateRefused", Answer(kCreate, "1001", FakeFlickrAccount::FailReply(3, "No photos")),
        QStringLiteral("Error creating Trip Photoset. No photos\n"),
        QStringLiteral("3 photos uploaded, 0 of 3 added to 'Trip', 3 of 3 added to the group pool") },
    { "CreateAnsweredWithoutAnId",
        Answer(kCreate, "1001",
            FakeFlickrAccount::OkReply("<photoset url=\"https://example.invalid/sets/\" />")),
        QStringLiteral("Error creating Trip Photoset. Flickr gave no id for the new photoset.\n"),
        QStringLiteral("3 photos uploaded, 0 of 3 added to 'Trip', 3 of 3 added to the group pool") },
    { "UploadAnsweredWithoutAPhotoId",
        Answer(QStringLiteral("upload"), "two.jpg", FakeFlickrAccount::OkReply("")),
        QStringLiteral(
            "Photo two.jpg was uploaded, but Flickr gave no photo id for it, so it could not be added to "
            "the photoset or the group pool.\n"),
        QStringLiteral("3 photos uploaded, 2 of 3 added to 'Trip', 2 of 3 added to the group pool") },
};

class PhotoUploadRunAnswers : public PhotoUploadRunTest, public ::testing::WithParamInterface<AnswerCase> { };

TEST_P(PhotoUploadRunAnswers, EndTheirStepAndEveryPhotoLeftOutHasItsLine)
{
    const AnswerCase& answers = GetParam();
    account.intercept = answers.intercept;
    auto run = Run(QStringLiteral("Trip"), true);
    if (answers.timeLimitMilliseconds > 0)
        run->SetRequestTimeLimit(answers.timeLimitMilliseconds);
    run->Begin(3);
    for (const char* name : { "one.jpg", "two.jpg", "three.jpg" })
        run->Upload(File(QString::fromLatin1(name)));
    ASSERT_TRUE(RunEnds());
    SpinEventLoop();

    EXPECT_EQ(finished, 1);
    if (answers.errors.isEmpty() || answers.errors.endsWith(QLatin1Char('\n'))) {
        EXPECT_EQ(run->Errors(), answers.errors);
    } else {
        EXPECT_TRUE(run->Errors().startsWith(answers.errors)) << run->Errors().toStdString();
        EXPECT_EQ(run->Errors().count(QLatin1Char('\n')), 1) << run->Errors().toStdString();
    }
    EXPECT_EQ(run->Shortfall(), answers.shortfall);
    // A set that could not be made is sent no photo.
    if (answers.shortfall.contains(QStringLiteral("0 of 3 added to 'Trip'"))) {
        EXPECT_EQ(account.Calls(kAddPhoto), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PhotoUploadRunAnswers, ::testing::ValuesIn(kAnswerCases),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// An upload answered without a photo id can join nothing: it has its line when a photoset or the
// pool wanted it, and only then, and counts against what wanted it.
struct WithoutIdCase {
    const char* name;
    const char* photosetTitle;
    bool addToGroup;
    bool line;
    const char* shortfall;
};

void PrintTo(const WithoutIdCase& withoutId, std::ostream* out)
{
    *out << withoutId.name;
}

class PhotoUploadRunWithoutId : public PhotoUploadRunTest,
                                public ::testing::WithParamInterface<WithoutIdCase> { };

TEST_P(PhotoUploadRunWithoutId, HasItsLineForWhatWantedIt)
{
    const WithoutIdCase& c = GetParam();
    account.intercept = Answer(QStringLiteral("upload"), "two.jpg", FakeFlickrAccount::OkReply(""));
    auto run = Run(QString::fromLatin1(c.photosetTitle), c.addToGroup);
    run->Begin(3);
    for (const char* name : { "one.jpg", "two.jpg", "three.jpg" })
        run->Upload(File(QString::fromLatin1(name)));
    ASSERT_TRUE(RunEnds());

    EXPECT_EQ(finished, 1);
    EXPECT_EQ(run->Errors().toStdString(),
        c.line ? "Photo two.jpg was uploaded, but Flickr gave no photo id for it, so it could not be added "
                 "to the photoset or the group pool.\n"
               : "");
    EXPECT_EQ(run->Shortfall().toStdString(), c.shortfall);
    EXPECT_EQ(account.createdTitles.size(), *c.photosetTitle ? 1 : 0);
    EXPECT_EQ(account.poolPhotos.size(), c.addToGroup ? 2 : 0);
}

const WithoutIdCase kWithoutIdCases[] = {
    { "ForThePhotosetNotThePool", "Trip", false, true, "3 photos uploaded, 2 of 3 added to 'Trip'" },
    { "ForThePoolNotAPhotoset", "", true, true, "3 photos uploaded, 2 of 3 added to the group pool" },
    { "ForNeither", "", false, false, "" },
};

INSTANTIATE_TEST_SUITE_P(Kinds, PhotoUploadRunWithoutId, ::testing::ValuesIn(kWithoutIdCases),
    [](const ::testing::TestParamInfo<WithoutIdCase>& info) { return std::string(info.param.name); });

} // namespace

// Photo uploads: the multipart body byte for byte, headers, paths, unreadable files, file names,
// boundaries and upload progress.
#include "share/QtFlickr.h"
#include "testing/share/EventWaiting.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/RequestRecorder.h"
#include "testing/share/TestCredentials.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The folder comes from the build as a string literal and is joined to the file name at compile
// time.
const QString kPhoto = QStringLiteral(TOLVAN_TEST_DATA_DIR "/photo.jpg");
// Fifteen characters, the same length that makeBoundary() draws. A fixed value makes the body
// predictable enough to compare byte for byte.
const QByteArray kBoundary = "1b2c3d4e5f6g7h8";

// The body of uploading photo.jpg with "tags" = "a b" and "title" = "Grüße €" and the test token,
// boundary 1b2c3d4e5f6g7h8. The signature hashes the title's Latin-1 form "Gr\xFC\xDF" "e ?".
const char kExpectedBody[] = "--1b2c3d4e5f6g7h8\r\n"
                             "Content-Disposition: form-data; name=\"api_key\"\r\n\r\n"
                             "00112233445566778899aabbccddeeff\r\n"
                             "--1b2c3d4e5f6g7h8\r\n"
                             "Content-Disposition: form-data; name=\"auth_token\"\r\n\r\n"
                             "72157-test-token\r\n"
                             "--1b2c3d4e5f6g7h8\r\n"
                             "Content-Disposition: form-data; name=\"tags\"\r\n\r\n"
                             "a b\r\n"
                             "--1b2c3d4e5f6g7h8\r\n"
                             "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
                             "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC\r\n"
                             "--1b2c3d4e5f6g7h8\r\n"
                             "Content-Disposition: form-data; name=\"api_sig\"\r\n\r\n"
                             "b56a3019ecd63e1a92bb23b8b974dc7f\r\n"
                             "--1b2c3d4e5f6g7h8\r\n"
                             "Content-Disposition: form-data; name=\"photo\"; filename=\"photo.jpg\"\r\n"
                             "Content-Type: image/jpeg\r\n\r\n"
                             "\xFF\xD8\xFF\xE0 line one\r\nline two\n\x00\x01 bbbb\xFF\xD9"
                             "\r\n--1b2c3d4e5f6g7h8--\r\n\r\n";

// Like the fixture for method calls, but with a fixed boundary source, so uploads are repeatable
// unless a test sets a source of its own.
class QtFlickrUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.Start());
        client = std::make_unique<QtFlickr>(TestApiKey(), TestSharedSecret(), service.Endpoints());
        client->setAuthToken(TestToken());
        client->setBoundarySource([] { return kBoundary; });
        recorder = std::make_unique<RequestRecorder>(*client);
    }

    // Uploads and waits for the answer; the request as the fake received it.
    FakeHttpRequest Upload(const QtfUpload& upload)
    {
        // The id doubles as the number of calls made on this client, so the wait is also right
        // when a test has made other calls before.
        const int id = client->uploadPhoto(upload, QtfElementRequest());
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can be used just in
        // functions that return void.
        EXPECT_TRUE(recorder->WaitForCount(id));
        EXPECT_EQ(recorder->ById(id).error.code, 0);
        // value() gives a default-made request when the index is out of range. With no request
        // received the index is -1, and the test fails on its comparisons instead of crashing.
        return service.Requests().value(service.Requests().size() - 1);
    }

    FakePhotoService service { TestApiKey(), TestSharedSecret() };
    std::unique_ptr<QtFlickr> client;
    std::unique_ptr<RequestRecorder> recorder;
};

TEST_F(QtFlickrUpload, BodyHeadersAndPathOfANewPhoto)
{
    QtfUpload upload;
    upload.file = kPhoto;
    upload.args.insert(QStringLiteral("title"), QString::fromUtf8("Grüße €"));
    // Inserted after the title but expected before it in the body, since the items are sent in
    // sorted order.
    upload.args.insert(QStringLiteral("tags"), QStringLiteral("a b"));
    const FakeHttpRequest request = Upload(upload);

    // The length is given explicitly because the photo contains a zero byte, at which a plain C
    // string would end. The 1 taken off is the terminating zero of the literal.
    EXPECT_EQ(request.body, QByteArray(kExpectedBody, sizeof kExpectedBody - 1));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/services/upload/");
    EXPECT_EQ(request.Header("Host"), "upload.test.invalid");
    EXPECT_EQ(request.Header("Content-Type"), "multipart/form-data; boundary=1b2c3d4e5f6g7h8");
    EXPECT_TRUE(request.signatureValid);
}

TEST_F(QtFlickrUpload, ReplacingGoesToReplaceWithThePhotoId)
{
    QtfUpload upload;
    upload.file = kPhoto;
    // A photo id turns the upload into a replacement: the path changes from upload to replace, and
    // photo_id joins the signed items.
    upload.photoId = QStringLiteral("12345");
    const FakeHttpRequest request = Upload(upload);

    EXPECT_EQ(request.path, "/services/replace/");
    EXPECT_EQ(request.Item(QStringLiteral("photo_id")), "12345");
    EXPECT_TRUE(request.signatureValid);
}

TEST_F(QtFlickrUpload, AFileThatCannotBeOpenedIsSentAsAnEmptyPart)
{
    QtfUpload upload;
    // The upload is not refused on the client's side. Upload() expects code 0 here as well, so the
    // request must go out and be answered normally.
    upload.file = QStringLiteral("/nonexistent-folder/missing.jpg");
    const FakeHttpRequest request = Upload(upload);

    ASSERT_FALSE(request.parts.isEmpty());
    // The photo is the last part of the body, after api_sig; the tests that look at its data rely
    // on this.
    const FakeHttpRequest::Part& photo = request.parts.last();
    EXPECT_EQ(photo.name, "photo");
    EXPECT_EQ(photo.fileName, "missing.jpg");
    EXPECT_EQ(photo.contentType, "image/jpeg");
    EXPECT_TRUE(photo.data.isEmpty());
}

TEST_F(QtFlickrUpload, OnlyTheFileNameLeavesTheMachineWithItsBreakingCharactersEscaped)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A quote would end the quoted file name early, and a line break would end the header line.
    // The file system must allow such names, or the copy below fails.
    const QString path = folder.filePath(QStringLiteral("say \"cheese\"\r\n.jpg"));
    ASSERT_TRUE(QFile::copy(kPhoto, path));
    QtfUpload upload;
    upload.file = path;
    const FakeHttpRequest request = Upload(upload);

    ASSERT_FALSE(request.parts.isEmpty());
    // The quote and the two line-break characters become %22, %0D and %0A, while the blank stays
    // as it is.
    EXPECT_EQ(request.parts.last().fileName, "say %22cheese%22%0D%0A.jpg");
    QFile photo(kPhoto);
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    EXPECT_EQ(request.parts.last().data, photo.readAll());
    // The temporary folder's own name must not appear anywhere in the body, which shows that the
    // local path was cut off.
    EXPECT_FALSE(request.body.contains(QDir(folder.path()).dirName().toUtf8()));
}

TEST_F(QtFlickrUpload, ABoundaryFoundInTheBodyIsDrawnAgain)
{
    // The file holds a run of twenty b's, so the first draw of fifteen is found inside it and must
    // be rejected; the second is not found and is used.
    QList<QByteArray> draws = { "bbbbbbbbbbbbbbb", "ccccccccccccccc" };
    int drawn = 0;
    // Replaces the fixed source from SetUp(). The lambda refers to local variables, so uploads may
    // be started just while these are in scope.
    client->setBoundarySource([&draws, &drawn] { return draws.value(drawn++); });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile photo(folder.filePath(QStringLiteral("pattern.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("xx bbbbbbbbbbbbbbbbbbbb xx");
    // Closing writes out the buffered bytes, so the upload reads the whole pattern.
    photo.close();
    QtfUpload upload;
    upload.file = photo.fileName();
    const FakeHttpRequest request = Upload(upload);

    // Exactly two: one rejected and one accepted, with no further draw after a usable boundary.
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(request.Header("Content-Type"), "multipart/form-data; boundary=ccccccccccccccc");
    ASSERT_FALSE(request.parts.isEmpty());
    EXPECT_EQ(request.parts.last().data, "xx bbbbbbbbbbbbbbbbbbbb xx");
}

TEST_F(QtFlickrUpload, ASourceThatNeverGivesAUsableBoundaryIsGivenUpAfterAHundredDraws)
{
    // Empty draws and draws found in the body alike count as attempts.
    int drawn = 0;
    // Draws 1, 3, 5 and so on are empty; draws 2, 4, 6 and so on give fifteen b's, which the file
    // contains. No draw is ever usable.
    client->setBoundarySource([&drawn] { return ++drawn % 2 ? QByteArray() : QByteArray("bbbbbbbbbbbbbbb"); });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile photo(folder.filePath(QStringLiteral("pattern.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("xx bbbbbbbbbbbbbbb xx");
    photo.close();
    QtfUpload upload;
    upload.file = photo.fileName();
    // Called directly, since Upload() expects code 0 and here the upload has to fail.
    const int id = client->uploadPhoto(upload, QtfElementRequest());

    // Checked before the event loop runs: all draws take place inside uploadPhoto(), while the
    // failure is announced later.
    EXPECT_EQ(drawn, 100);
    ASSERT_TRUE(recorder->WaitForCount(1));
    EXPECT_EQ(recorder->ById(id).error.code, QtfError::NetworkError);
    EXPECT_EQ(recorder->ById(id).error.message, QStringLiteral("No multipart boundary could be found for the upload."));
    EXPECT_TRUE(service.Requests().isEmpty());
}

TEST(QtFlickrBoundary, DrawnBoundariesKeepTheirLengthAndAlphabet)
{
    // Nine digits and the 23 letters from b to x, 32 characters in all; 0, a, y and z must not
    // occur.
    const QByteArray alphabet = "123456789bcdefghijklmnopqrstuvwx";
    QSet<char> seen;
    QSet<QByteArray> boundaries;
    // 2000 draws of 15 give 30000 characters, on average more than 900 for each of the 32, so with
    // even draws a missing one is practically impossible. The same holds for a repeat among 32^15
    // possible boundaries.
    for (int draw = 0; draw < 2000; ++draw) {
        const QByteArray boundary = QtFlickr::makeBoundary();
        ASSERT_EQ(boundary.size(), 15);
        for (const char character : boundary) {
            ASSERT_TRUE(alphabet.contains(character)) << boundary.constData();
            seen.insert(character);
        }
        boundaries.insert(boundary);
    }
    // Every character of the alphabet turns up, and the draws do not repeat.
    EXPECT_EQ(seen.size(), alphabet.size());
    EXPECT_EQ(boundaries.size(), 2000);
}

TEST(QtFlickrProgress, PercentOfSentBytes)
{
    // A total of -1 means unknown and gives -1; a total of 0 gives 0 instead of a division by
    // zero. Otherwise the result is rounded to the nearest whole number, halves upwards: 5 of 200
    // is 2.5 and gives 3, 4999 of 1000000 is 0.4999 and gives 0, 5000 of 1000000 is 0.5 and gives
    // 1.
    const struct {
        qint64 sent;
        qint64 total;
        int percent;
    } cases[] = {
        { 0, -1, -1 },
        { 500, -1, -1 },
        { 0, 0, 0 },
        { 5, 200, 3 },
        { 1, 3, 33 },
        { 2, 3, 67 },
        { 0, 100, 0 },
        { 100, 100, 100 },
        { 4999, 1000000, 0 },
        { 5000, 1000000, 1 },
    };
    for (const auto& test : cases)
        EXPECT_EQ(QtFlickr::uploadPercent(test.sent, test.total), test.percent)
            << test.sent << " of " << test.total;
}

TEST_F(QtFlickrUpload, ProgressIsReportedForUploadsOnly)
{
    QList<int> percents;
    QObject::connect(
        client.get(), &QtFlickr::uploadProgress, [&percents](int percent) { percents << percent; });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile photo(folder.filePath(QStringLiteral("large.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    // 4 << 20 is 4194304 bytes.
    photo.write(QByteArray(4 << 20, 'p'));
    photo.close();

    // An ordinary call first, to show that it reports no progress. It takes id 1, so the upload
    // below gets id 2 and Upload() waits for two finished requests.
    client->getMethod(QtfCall { QStringLiteral("tolvan.test.echo"), QtfArguments() }, QtfElementRequest());
    ASSERT_TRUE(recorder->WaitForCount(1));
    EXPECT_TRUE(percents.isEmpty());

    QtfUpload upload;
    upload.file = photo.fileName();
    Upload(upload);
    ASSERT_FALSE(percents.isEmpty());
    // 100 must turn up somewhere in the list; neither its place nor the number of reports is
    // fixed.
    EXPECT_TRUE(percents.contains(100));
    // The lower bound also shows that the -1 for an unknown total is not passed on to listeners.
    for (const int percent : percents) {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
}

} // namespace

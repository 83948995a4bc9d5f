// Every finished reply as (code, message, response): service answers, HTTP and connection
// failures, and bodies that are not a well-formed "rsp" document.
#include "share/QtFlickr.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/OutputWatch.h"
#include "testing/share/QtPrinters.h"
#include "testing/share/RequestRecorder.h"
#include "testing/share/TestCredentials.h"

#include <gtest/gtest.h>

namespace {

// The response in its order, one entry per element: name[attribute=value,...]'text'. Attributes
// with an empty name (asked for by an empty attribute list) are left out.
QString Describe(const QtfResponse& response)
{
    QStringList entries;
    // The map yields names in sorted order and, for equal names, the later element first, so the
    // expected strings do not follow the document: photoset 22 comes before photoset 11, and both
    // come before the titles.
    for (auto it = response.cbegin(); it != response.cend(); ++it) {
        QStringList attributes;
        for (auto attribute = it->attrs.cbegin(); attribute != it->attrs.cend(); ++attribute) {
            if (!attribute.key().isEmpty())
                attributes << attribute.key() + QLatin1Char('=') + attribute.value();
        }
        QString entry = it.key();
        // Brackets appear just when a named attribute is left, so an element asked for without
        // attributes reads title'Second', while one with an id reads photoset[id=22]'\n'.
        if (!attributes.isEmpty())
            entry += QLatin1Char('[') + attributes.join(QLatin1Char(',')) + QLatin1Char(']');
        // The text is copied first because replace() changes its string in place and the response
        // is const. Line breaks become a visible \n so that a whole response fits on one line of
        // the case table.
        entries << entry + QLatin1Char('\'')
                + QString(it->text).replace(QLatin1Char('\n'), QLatin1String("\\n")) + QLatin1Char('\'');
    }
    return entries.join(QLatin1Char(' '));
}

// One row of the table: what the service sends back (status, body) and what the client must
// announce for it (code, message, response). Rows are filled by position, so a new field has to be
// added to each row in the same place.
struct ReplyCase {
    const char* name;
    // The HTTP status. With 500 the body is not read for elements: the row for it serves a
    // well-formed photoid and still expects an empty response.
    int status;
    QByteArray body;
    // 0 without a numeric error code, the service's own number when err carries one (98), 1001 for
    // network and HTTP failures, 1002 for a body that is not a complete rsp document.
    int code;
    // The exact message, or, when it starts with '~', a text the message must contain.
    QString message;
    // The response as Describe() writes it; an empty string means that no element may be reported.
    QString response;
};

// Maps the name of a wanted element to a comma-separated list of its wanted attributes. Elements
// not named here, such as photosets, never show up in a response. "photo" asks for two attributes,
// so a missing secret can be seen as secret= in the result.
const QtfElementRequest kRequest = {
    { QStringLiteral("photoset"), QStringLiteral("id") },
    { QStringLiteral("title"), QString() },
    { QStringLiteral("photo"), QStringLiteral("id,secret") },
    { QStringLiteral("photoid"), QString() },
};

TEST(QtFlickrReplies, CodeMessageAndResponseOfEachKindOfReply)
{
    // Some rows pin down behaviour that is easy to change by accident. Text is read from right
    // after the start tag up to the next tag, so a photoset that holds a title has just a line
    // break as text. Code 0 does not prove success: an err without a numeric code gives 0 together
    // with its own message. A failed answer reports no elements, even when a requested photoid
    // stands in it. A syntax error found later replaces a code already read, so 98 becomes 1002,
    // yet elements read before the error stay in the response.
    const ReplyCase cases[] = {
        { "two photosets, the later first", 200,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photosets>\n"
            "<photoset id=\"11\" primary=\"1\">\n<title>First</title>\n</photoset>\n"
            "<photoset id=\"22\" primary=\"2\">\n<title>Second</title>\n</photoset>\n</photosets>\n</rsp>\n",
            0, "No Errors", "photoset[id=22]'\\n' photoset[id=11]'\\n' title'Second' title'First'" },
        { "a child's start tag right after a requested one is consumed", 200,
            "<rsp stat=\"ok\"><photo id=\"5\" secret=\"s5\"><photo id=\"6\">inner</photo></photo></rsp>", 0,
            "No Errors", "photo[id=5,secret=s5]''" },
        { "missing attributes read as empty", 200, "<rsp stat=\"ok\"><photo id=\"7\">seven</photo></rsp>", 0,
            "No Errors", "photo[id=7,secret=]'seven'" },
        { "fail with an err code and message", 200,
            "<rsp stat=\"fail\"><err code=\"98\" msg=\"Invalid auth token\" /></rsp>", 98,
            "Invalid auth token", "" },
        { "err without a code", 200,
            "<rsp stat=\"fail\"><other><photoid>1</photoid></other>"
            "<err msg=\"No code\" /></rsp>",
            0, "No code", "" },
        { "err with a code that is not a number", 200,
            "<rsp stat=\"fail\"><err code=\"12a\" msg=\"Odd\" /></rsp>", 0, "Odd", "" },
        { "stat not ok without err", 200, "<rsp stat=\"fail\"></rsp>", 0, "No Errors", "" },
        { "HTTP 500", 500, "<rsp stat=\"ok\"><photoid>1</photoid></rsp>", 1001, "~Internal Server Error",
            "" },
        { "not well-formed keeps what came before", 200,
            "<rsp stat=\"ok\"><photoid>7</photoid><photoid>8</bad></rsp>", 1002,
            "Opening and ending tag mismatch.", "photoid'8' photoid'7'" },
        { "cut short keeps what came before", 200, "<rsp stat=\"ok\"><photoid>9</photoid>", 1002,
            "Premature end of document.", "photoid'9'" },
        { "a root that is not rsp", 200, "<html><photoid>9</photoid></html>", 1002,
            "The file is not an RSP file.", "" },
        { "an err code overridden by a malformed end", 200,
            "<rsp stat=\"fail\"><err code=\"98\" msg=\"Invalid auth token\" />", 1002,
            "Premature end of document.", "" },
    };

    // One service and one client serve the whole table, so request ids keep rising from row to
    // row.
    FakePhotoService service(TestApiKey(), TestSharedSecret());
    ASSERT_TRUE(service.Start());
    QtFlickr client(TestApiKey(), TestSharedSecret(), service.Endpoints());
    client.setAuthToken(TestToken());
    RequestRecorder recorder(client);
    for (const ReplyCase& test : cases) {
        SCOPED_TRACE(test.name);
        FakeHttpReply reply;
        reply.status = test.status;
        reply.body = test.body;
        // Replies are stored under the method name; each round puts its own answer in place of the
        // one before.
        service.SetReply(QStringLiteral("tolvan.test.reply"), reply);
        // Blanks in a GET address come back decoded in Qt's error text; none of it may remain.
        QtfCall call { QStringLiteral("tolvan.test.reply"), QtfArguments() };
        call.args.insert(QStringLiteral("text"), QStringLiteral("with blanks & more"));
        const int id = client.getMethod(call, kRequest);
        // Ids start at 1 and rise by one per call, so the id of the newest call is also the number
        // of calls made so far. Waiting for that many finished requests therefore waits for this
        // one.
        ASSERT_TRUE(recorder.WaitForCount(id));

        const FinishedRequest finished = recorder.ById(id);
        EXPECT_EQ(finished.error.code, test.code);
        // The marker is cut off with mid(1) before the search. It serves messages in which Qt's
        // error text also names the address, which holds the port of the running fake.
        if (test.message.startsWith(QLatin1Char('~'))) {
            EXPECT_TRUE(finished.error.message.contains(test.message.mid(1)))
                << qPrintable(finished.error.message);
        } else {
            EXPECT_EQ(finished.error.message, test.message);
        }
        // Checked for failed replies too, since a malformed body must still hand over the elements
        // that came before the error.
        EXPECT_EQ(Describe(finished.response), test.response);
    }
}

TEST(QtFlickrReplies, NetworkFailuresNameTheAddressWithoutItsQuery)
{
    FakePhotoService service(TestApiKey(), TestSharedSecret());
    ASSERT_TRUE(service.Start());
    FakeHttpReply serverError;
    serverError.status = 500;
    service.SetReply(QStringLiteral("tolvan.test.reply"), serverError);
    // Setting just the REST address is enough, because this test makes no uploads and opens no
    // authorization page.
    PhotoServiceEndpoints closed;
    closed.rest = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(FakePhotoService::ClosedLoopbackPort()));

    // The first round gets HTTP 500 from a running service, the second finds nobody listening.
    // Each round has its own client and recorder, so the count of finished requests starts again
    // at zero and 2 is right both times.
    for (const PhotoServiceEndpoints& endpoints : { service.Endpoints(), closed }) {
        QtFlickr client(TestApiKey(), TestSharedSecret(), endpoints);
        client.setAuthToken(TestToken());
        RequestRecorder recorder(client);
        QtfCall call { QStringLiteral("tolvan.test.reply"), QtfArguments() };
        call.args.insert(QStringLiteral("text"), QStringLiteral("with blanks & more"));
        // GET carries its arguments in the address and POST in the body. Both must give a message
        // that shows none of them.
        client.getMethod(call, kRequest);
        client.postMethod(call, kRequest);
        ASSERT_TRUE(recorder.WaitForCount(2));

        for (const FinishedRequest& finished : recorder.Finished()) {
            const QString& message = finished.error.message;
            SCOPED_TRACE(message.toStdString());
            EXPECT_EQ(finished.error.code, QtfError::NetworkError);
            EXPECT_TRUE(finished.response.isEmpty());
            EXPECT_FALSE(message.isEmpty());
            // Pieces of the query: its question mark, three item names, and "blanks" from the
            // value of the text argument, which would show up if the address came back decoded.
            for (const char* hidden : { "?", "api_sig", "auth_token", "blanks", "method" })
                EXPECT_FALSE(message.contains(QLatin1String(hidden))) << hidden;
            // The full address is compared for the running service; for the closed port the checks
            // above are all that is asked.
            if (endpoints.rest == service.Endpoint()) {
                EXPECT_TRUE(
                    message.contains(service.Endpoint().toString() + QStringLiteral("/services/rest/")));
            }
        }
    }
}

TEST(QtFlickrReplies, TheOutputWatchSeesQtMessages)
{
    // The watch that proves no secret was printed must itself be listening.
    qWarning("output watch probe");
    EXPECT_TRUE(OutputWatch::Messages().contains(QStringLiteral("output watch probe")));
}

} // namespace

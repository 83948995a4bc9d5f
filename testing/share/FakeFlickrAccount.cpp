// One user's account on the fake photo-sharing service.
#include "testing/share/FakeFlickrAccount.h"

#include "testing/share/TestCredentials.h"

namespace {

// Plays one user's account by installing a handler per call on the fake service. A handler reads
// the public fields when a request arrives, so a test can change answers or order failures at any
// time after construction, and records what it received in other public fields. Handlers pass
// through Handle(), which lets a test's intercept function answer first. Replies are built as XML
// text by OkReply() and FailReply().
FakeHttpReply Ok(const QByteArray& inner)
{
    return FakeFlickrAccount::OkReply(inner);
}

FakeHttpReply Fail(int code, const QByteArray& message)
{
    return FakeFlickrAccount::FailReply(code, message);
}

// Makes text fit for both element content and quoted attributes, so a title with an ampersand or a
// quote keeps the XML well formed.
QByteArray Escaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

FakeFlickrAccount::FakeFlickrAccount(FakePhotoService& service_)
    : token(TestToken())
    , service(service_)
{
    Handle(QStringLiteral("flickr.auth.getFrob"), [this](const FakeHttpRequest&) {
        return frobFails ? Fail(105, "Service currently unavailable") : Ok("<frob>" + Escaped(frob) + "</frob>");
    });
    // Only the frob currently set in the account is exchanged for a token.
    Handle(QStringLiteral("flickr.auth.getToken"), [this](const FakeHttpRequest& request) {
        if (tokenFails || request.Item(QStringLiteral("frob")) != frob)
            return Fail(108, "Invalid frob");
        return Ok("<auth><token>" + Escaped(token) + "</token><perms>" + Escaped(perms)
            + "</perms><user nsid=\"12@N01\" username=\"" + Escaped(userName) + "\" fullname=\"Pat\" /></auth>");
    });
    // Echoes the token that was sent instead of comparing it with the account's own, so any token
    // that is neither empty nor listed in rejectedTokens passes.
    Handle(QStringLiteral("flickr.auth.checkToken"), [this](const FakeHttpRequest& request) {
        const QString sent = request.Item(QStringLiteral("auth_token"));
        if (sent.isEmpty() || rejectedTokens.contains(sent))
            return Fail(98, "Invalid auth token");
        return Ok("<auth><token>" + Escaped(sent) + "</token><perms>" + Escaped(perms)
            + "</perms><user nsid=\"12@N01\" username=\"" + Escaped(userName) + "\" /></auth>");
    });
    Handle(QStringLiteral("flickr.photosets.getList"), [this](const FakeHttpRequest&) {
        if (!listBody.isEmpty())
            return Ok(listBody);
        // Laid out as the service lays it out, one element per line.
        QByteArray inner = "<photosets>\n";
        for (const auto& set : photosets)
            inner += "<photoset id=\"" + Escaped(set.first) + "\" primary=\"1\">\n<title>" + Escaped(set.second)
                + "</title>\n<description />\n</photoset>\n";
        return Ok(inner + "</photosets>");
    });
    // A refused creation records nothing and uses up no id. The first accepted title gives
    // "set-1", whose photo list starts with the primary photo.
    Handle(QStringLiteral("flickr.photosets.create"), [this](const FakeHttpRequest& request) {
        if (createFails)
            return Fail(3, "No photos");
        createdTitles << request.Item(QStringLiteral("title"));
        const QString id = QStringLiteral("set-%1").arg(createdTitles.size());
        setPhotos[id] << request.Item(QStringLiteral("primary_photo_id"));
        return Ok("<photoset id=\"" + Escaped(id) + "\" url=\"https://example.invalid/sets/\" />");
    });
    Handle(QStringLiteral("flickr.photosets.addPhoto"), [this](const FakeHttpRequest& request) {
        setPhotos[request.Item(QStringLiteral("photoset_id"))] << request.Item(QStringLiteral("photo_id"));
        return Ok(QByteArray());
    });
    Handle(QStringLiteral("flickr.groups.pools.getGroups"), [this](const FakeHttpRequest&) {
        ++groupLists;
        // The count already includes this request: with membershipAfterLists at 2, lists one and
        // two lack the group and the third has it. At -1 the group is not added.
        if (membershipAfterLists >= 0 && groupLists > membershipAfterLists && !memberOf.contains(groupToJoin))
            memberOf << groupToJoin;
        QByteArray inner = "<groups>";
        for (const QString& group : memberOf)
            inner += "<group nsid=\"" + Escaped(group) + "\" name=\"A group\" />";
        return Ok(inner + "</groups>");
    });
    Handle(QStringLiteral("flickr.groups.pools.add"), [this](const FakeHttpRequest& request) {
        poolPhotos << request.Item(QStringLiteral("photo_id"));
        return Ok(QByteArray());
    });
    Handle(QStringLiteral("upload"), [this](const FakeHttpRequest& request) {
        Upload upload;
        for (const FakeHttpRequest::Part& part : request.parts) {
            // A file name marks the photo itself; parts without one are text arguments.
            if (part.hasFileName) {
                upload.fileName = part.fileName;
                upload.data = part.data;
            } else {
                upload.arguments.insert(part.name, QString::fromUtf8(part.data));
            }
        }
        // Recorded before the hook, the hold and the refusal, so refused and held uploads are
        // numbered too and onUpload can already find its upload in the list.
        uploads << upload;
        const int number = uploads.size();
        if (onUpload)
            onUpload(number);
        // With holdUploadsAfter at 1, upload 1 is answered and upload 2 onwards is held, even if
        // its number is also in refusedUploads.
        if (holdUploadsAfter >= 0 && number > holdUploadsAfter) {
            FakeHttpReply held;
            held.held = true;
            return held;
        }
        // Only accepted uploads advance the counter: if upload 2 of 3 is refused, uploads 1 and 3
        // get photo ids 1001 and 1002.
        FakeHttpReply reply = refusedUploads.contains(number)
            ? Fail(5, "Filetype was not recognised")
            : Ok("<photoid>" + QByteArray::number(++photoCounter + 1000) + "</photoid>");
        reply.delayMilliseconds = uploadDelayMilliseconds;
        return reply;
    });
}

FakeHttpReply FakeFlickrAccount::OkReply(const QByteArray& inner)
{
    FakeHttpReply reply;
    reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n" + inner + "\n</rsp>\n";
    return reply;
}

// The message goes into a quoted attribute as it stands, so it must hold no quotes, ampersands or
// angle brackets.
FakeHttpReply FakeFlickrAccount::FailReply(int code, const QByteArray& message)
{
    FakeHttpReply reply;
    reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n<err code=\""
        + QByteArray::number(code) + "\" msg=\"" + message + "\" />\n</rsp>\n";
    return reply;
}

void FakeFlickrAccount::Handle(const QString& call, FakePhotoService::Handler handler)
{
    // The stored function keeps a pointer to this account, so the account must still exist when a
    // request arrives. If intercept returns false, whatever it wrote into the reply is dropped.
    service.SetHandler(call, [this, handler = std::move(handler)](const FakeHttpRequest& request) {
        FakeHttpReply reply;
        if (intercept && intercept(request, reply))
            return reply;
        return handler(request);
    });
}

// Counts from the service's record, so intercepted requests and those refused for a bad key or
// signature are included. A request still being answered is not, because the service records it
// after its handler returns.
int FakeFlickrAccount::Calls(const QString& method) const
{
    int count = 0;
    for (const FakeHttpRequest& request : service.Requests())
        count += request.Call() == method ? 1 : 0;
    return count;
}

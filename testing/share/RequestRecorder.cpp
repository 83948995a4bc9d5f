// Test helper: keeps every requestFinished of a photo-sharing client.
#include "testing/share/RequestRecorder.h"

#include "share/QtFlickr.h"
#include "testing/share/EventWaiting.h"

// Appends each answer the client signals to one list in order of arrival, which tests then wait on
// by count or search by id.
RequestRecorder::RequestRecorder(QtFlickr& client)
{
    // Naming this as the context ends the connection when the recorder dies.
    connect(&client, &QtFlickr::requestFinished, this,
        [this](int id, const QtfResponse& response, const QtfError& error, void* userData) {
            finished.append(FinishedRequest { id, response, error, userData });
        });
}

::testing::AssertionResult RequestRecorder::WaitForCount(int count)
{
    return WaitUntil([this, count] { return finished.size() >= count; },
               "the client's answer number " + std::to_string(count))
        << " (" << finished.size() << " answered)";
}

FinishedRequest RequestRecorder::ById(int id) const
{
    // If an id occurs twice, the earlier answer wins.
    for (const FinishedRequest& request : finished) {
        if (request.id == id)
            return request;
    }
    return FinishedRequest();
}

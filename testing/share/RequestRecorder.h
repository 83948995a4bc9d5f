// Test helper: keeps every requestFinished of a photo-sharing client.
#pragma once

#include "share/QtfTypes.h"

#include <QList>
#include <QObject>

#include <gtest/gtest.h>

class QtFlickr;

struct FinishedRequest {
    int id = 0;
    QtfResponse response;
    QtfError error;
    void* userData = nullptr;
};

class RequestRecorder : public QObject {
    Q_OBJECT

public:
    explicit RequestRecorder(QtFlickr& client);

    const QList<FinishedRequest>& Finished() const { return finished; }
    // Runs the event loop until count requests have finished; fails, saying how many had, when
    // the deadline passes first.
    ::testing::AssertionResult WaitForCount(int count);
    // The finished request with that id; a default one (id 0) when there is none.
    FinishedRequest ById(int id) const;

private:
    QList<FinishedRequest> finished;
};

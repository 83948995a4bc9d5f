// A privileged runner for tests: records each request and performs it inside one folder.
#pragma once

#include "installer/PrivilegedRunner.h"

#include <QSet>
#include <QString>

#include <vector>

// A request on a path outside the folder fails the test and is not performed. "chown" is
// recorded only (tests may not own the users it names); the other verbs are performed as the
// helper would. Refusals are sticky like the real session's: once the chosen request is
// reached, it and every later one answer the chosen status.
class FakePrivilegedRunner : public PrivilegedRunner {
public:
    explicit FakePrivilegedRunner(const QString& sandboxFolder);

    PrivilegedResult run(const PrivilegedRequest& request) override;

    const std::vector<PrivilegedRequest>& requests() const { return recorded; }
    // The requests with this verb, as "verb operand..." lines.
    QStringList requestLines(const QString& verb = QString()) const;
    // From the request of this index (0-based) on, answer status (-60006 or -60005) and run nothing.
    void refuseFrom(int requestIndex, qint32 status);
    // Requests on this path report failure (helper status 1) and change nothing.
    void failRequestsOn(const QString& path);

private:
    bool inside(const QString& path) const;

    QString sandbox;
    std::vector<PrivilegedRequest> recorded;
    int refuseIndex = -1;
    qint32 refuseStatus = 0;
    QSet<QString> failingPaths;
};

// The test runner of privileged requests.
#include "installer/tests/support/FakePrivilegedRunner.h"

#include "installer/common/FileTree.h"
#include "installer/common/PathRules.h"

#include <QDir>

#include <gtest/gtest.h>

FakePrivilegedRunner::FakePrivilegedRunner(const QString& sandboxFolder)
    : sandbox(QDir::cleanPath(sandboxFolder))
{
}

bool FakePrivilegedRunner::inside(const QString& path) const
{
    const std::string text = path.toStdString();
    return PathRules::IsCleanAbsolute(text) && PathRules::IsWithin(PathRules::Normalized(text), sandbox.toStdString());
}

void FakePrivilegedRunner::refuseFrom(int requestIndex, qint32 status)
{
    refuseIndex = requestIndex;
    refuseStatus = status;
}

void FakePrivilegedRunner::failRequestsOn(const QString& path) { failingPaths.insert(QDir::cleanPath(path)); }

QStringList FakePrivilegedRunner::requestLines(const QString& verb) const
{
    QStringList lines;
    for (const PrivilegedRequest& request : recorded) {
        if (verb.isEmpty() || request.verb == verb)
            lines << (QStringList { request.verb } + request.operands).join(QLatin1Char(' '));
    }
    return lines;
}

PrivilegedResult FakePrivilegedRunner::run(const PrivilegedRequest& request)
{
    PrivilegedResult result;
    const int index = static_cast<int>(recorded.size());
    recorded.push_back(request);
    if (refuseIndex >= 0 && index >= refuseIndex) {
        result.errorCode = ErrorCodeFromStatus(refuseStatus);
        return result;
    }
    // The last operand is the path changed; cp's first is its source.
    for (const QString& operand : request.operands) {
        if (operand.startsWith(QLatin1Char('/')) && !inside(operand)) {
            ADD_FAILURE() << "privileged request outside the test's folder: "
                          << (QStringList { request.verb } + request.operands).join(' ').toStdString();
            result.exitStatus = 3;
            return result;
        }
    }
    const QString target = request.operands.isEmpty() ? QString() : QDir::cleanPath(request.operands.last());
    if (failingPaths.contains(target)) {
        result.exitStatus = 1;
        result.output = QStringLiteral("cannot change ") + target;
        return result;
    }
    const std::string path = target.toStdString();
    std::string error;
    bool ok = true;
    if (request.verb == QLatin1String("mkdir") && request.operands.size() == 1) {
        ok = FileTree::MakeDirectories(path, 0775, &error);
    } else if (request.verb == QLatin1String("chown") && request.operands.size() == 2) {
        ok = request.operands[0].contains(QLatin1Char(':'));
    } else if (request.verb == QLatin1String("chmod") && request.operands.size() == 2) {
        ok = FileTree::ChangeModeTree(path, request.operands[0] == QLatin1String("0664") ? 0664 : 0775, &error);
    } else if (request.verb == QLatin1String("rm") && request.operands.size() == 1) {
        ok = FileTree::RemoveTree(path, &error);
    } else if (request.verb == QLatin1String("cp") && request.operands.size() == 2) {
        ok = FileTree::ReplaceWithCopy(request.operands[0].toStdString(), path, &error);
    } else if (request.verb == QLatin1String("touch") && request.operands.size() == 1) {
        ok = FileTree::Touch(path, 0664, &error);
    } else {
        ADD_FAILURE() << "unknown privileged verb " << request.verb.toStdString();
        ok = false;
    }
    result.exitStatus = ok ? 0 : 1;
    result.output = QString::fromStdString(error);
    return result;
}

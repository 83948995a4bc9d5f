// The test runner of privileged requests.
#include "installer/tests/support/FakePrivilegedRunner.h"

#include <gtest/gtest.h>

// Lets the sandboxed runner handle the request, then fails the test if its list of outside
// requests has grown. Comparing counts keeps an earlier one from being reported again.
PrivilegedResult FakePrivilegedRunner::run(const PrivilegedRequest& request)
{
    const int before = outsideRequests().size();
    const PrivilegedResult result = SandboxPrivilegedRunner::run(request);
    if (outsideRequests().size() > before)
        ADD_FAILURE() << "privileged request outside the test's folder: "
                      << outsideRequests().last().toStdString();
    return result;
}

// The sandboxed runner for tests: a request outside the test's folder fails the test.
#pragma once

#include "installer/tests/fixtures/SandboxPrivilegedRunner.h"

class FakePrivilegedRunner : public SandboxPrivilegedRunner {
public:
    using SandboxPrivilegedRunner::SandboxPrivilegedRunner;
    PrivilegedResult run(const PrivilegedRequest& request) override;
};

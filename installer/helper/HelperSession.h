// The command helper's session: one process serves every privileged request of an install.
#pragma once

#include "installer/helper/HelperPolicy.h"

// Greets on output, then reads framed requests from input and answers each with its status
// and message, until input ends. Answers the exit status of the session: 0 at a clean end,
// kHelperUsage after a malformed request (which is answered before the session ends).
int RunHelperSession(int input, int output, const HelperPolicy& policy);

// Reading framed requests and writing framed replies over the helper's standard streams.
#include "installer/helper/HelperSession.h"

#include "installer/common/HelperProtocol.h"
#include "installer/helper/HelperCommand.h"

#include <cerrno>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Gathers bytes from input in one buffer, decodes a whole frame from its front, runs it against
// the policy and answers it before looking at the next. The greeting goes out before the first
// read, so a peer can wait for it before sending. A request that fails still gets a reply and the
// session goes on; broken framing or a failed read or write ends it.
bool WriteAll(int descriptor, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than it was given, so the next pass starts after those taken.
        done += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

int RunHelperSession(int input, int output, const HelperPolicy& policy)
{
    if (!WriteAll(output, HelperProtocol::EncodeReply(0, HelperProtocol::kGreeting)))
        return kHelperFailed;
    std::string pending;
    char chunk[4096];
    for (;;) {
        std::vector<std::string> fields;
        size_t consumed = 0;
        const HelperProtocol::DecodeStatus decoded
            = HelperProtocol::DecodeRequest(pending, &fields, &consumed);
        if (decoded == HelperProtocol::DecodeStatus::Malformed) {
            WriteAll(output, HelperProtocol::EncodeReply(kHelperUsage, "malformed request"));
            return kHelperUsage;
        }
        if (decoded == HelperProtocol::DecodeStatus::Complete) {
            pending.erase(0, consumed);
            const HelperOutcome outcome = RunHelperRequest(fields, policy);
            if (!WriteAll(output, HelperProtocol::EncodeReply(outcome.status, outcome.message)))
                return kHelperFailed;
            // Decodes again before reading: one read may bring several requests, and another read
            // could block while their replies are due.
            continue;
        }
        const ssize_t got = ::read(input, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return kHelperFailed;
        // An end between frames is clean; leftover bytes are a request cut short.
        if (got == 0)
            return pending.empty() ? kHelperDone : kHelperUsage;
        pending.append(chunk, static_cast<size_t>(got));
    }
}

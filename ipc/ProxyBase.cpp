// Posting, remote calls, routing and the liveness of the peer.
#include "ipc/ProxyBase.h"

#include "base/ConsoleWriter.h"
#include "base/QVResult.h"
#include "ipc/InterProcessException.h"
#include "ipc/ProcessLiveness.h"
#include "ipc/ProxyChannel.h"
#include "ipc/SharedObjectNames.h"

#include <cerrno>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

ProxyBase::ProxyBase(const ConnectionSettings& settings)
    : sendLock(std::make_shared<Mutex>())
    , connectionSettings(settings)
{
}

ProxyBase::~ProxyBase() = default;

std::string ProxyBase::requestQueueName(int pid) const
{
    return SharedObjectNames::kRequestQueue + name + std::to_string(pid);
}

std::string ProxyBase::responseQueueName(int pid) const
{
    return SharedObjectNames::kResponseQueue + name + std::to_string(pid);
}

bool ProxyBase::post(
    ProxyChannel* channel, Queue queue, const void* record, unsigned long length, int ms, PostWait wait)
{
    if (!channel)
        return false;
    std::unique_lock<std::mutex> oneAtATime(
        queue == Queue::Requests ? requestPostLock : responsePostLock, std::defer_lock);
    if (wait == PostWait::Never) {
        if (!oneAtATime.try_lock())
            return false;
    } else {
        oneAtATime.lock();
    }
    return queue == Queue::Requests ? channel->timedSendRequest(record, length, ms)
                                    : channel->timedSendResponse(record, length, ms);
}

void ProxyBase::postOutgoing(const void* record, unsigned long length, int ms, const char* failureText)
{
    bool posted = false;
    try {
        posted = post(outgoing.get(), Queue::Requests, record, length, ms);
    } catch (const InterProcessException&) {
        posted = false; // a corrupt queue
    } catch (const std::runtime_error&) {
        posted = false; // the queue's lock timed out
    }
    if (!posted) {
        broken = true;
        QV_WriteToConsole(failureText);
        throw std::runtime_error(failureText);
    }
}

void ProxyBase::dropStaleResponses()
{
    if (!outgoing)
        return;
    MessageSlot slot;
    unsigned long size = 0;
    try {
        while (outgoing->timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, 0))
            QV_WriteToConsole(("Dropped a response to no request of this end (selector "
                + std::to_string(slot.base.selector) + ").")
                                  .c_str());
    } catch (const InterProcessException& failure) {
        throw std::runtime_error(failure.text());
    }
}

void ProxyBase::waitForResponse(MessageSlot& slot)
{
    if (!outgoing)
        throw std::runtime_error("Coms are broken");
    for (;;) {
        unsigned long size = 0;
        bool received = false;
        try {
            received = outgoing->timedReceiveResponse(
                slot.bytes, sizeof slot.bytes, size, connectionSettings.responseWaitMs);
        } catch (const InterProcessException& failure) {
            throw std::runtime_error(failure.text());
        }
        if (received)
            return;
        if (isRemoteProcessRunning()) {
            QV_WriteToConsole("The remote process is running but is not responding.");
            continue;
        }
        broken = true;
        QV_WriteToConsole("The remote process is not running.");
        throw std::runtime_error("The remote process is not running.");
    }
}

void ProxyBase::sendResponse(const void* record, unsigned long length)
{
    bool posted = false;
    try {
        posted = post(incoming.get(), Queue::Responses, record, length, connectionSettings.responsePostMs);
    } catch (const InterProcessException&) {
        posted = false;
    } catch (const std::runtime_error&) {
        posted = false;
    }
    if (!posted)
        throw std::runtime_error("Unable to send response");
}

void ProxyBase::routeIncomingRequest(msgBase* record)
{
    const auto found = handlers.find(record->selector);
    if (found == handlers.end())
        throw std::runtime_error("Unknown selector in handleRequest.");
    // A copy, so a handler may replace itself while it runs.
    const Handler handler = found->second;
    handler(record);
}

void ProxyBase::mapSelectorToFunction(int selector, Handler handler)
{
    handlers[selector] = std::move(handler);
}

bool ProxyBase::receiveAndRouteRequest(int ms)
{
    if (!incoming)
        return false;
    MessageSlot slot;
    unsigned long size = 0;
    bool received = false;
    try {
        received = incoming->receiveRequest(slot.bytes, sizeof slot.bytes, size, ms);
    } catch (const InterProcessException& failure) {
        throw std::runtime_error(failure.text());
    } catch (const std::runtime_error& failure) {
        logServing(std::string("No request received: ") + failure.what());
        return false;
    }
    if (!received)
        return false;
    const int32_t selector = slot.base.selector;
    if (handlers.count(selector) == 0) {
        // Whether the peer waits for an answer cannot be told from the record, so it always gets
        // one: a call waiting for it ends at once, and the peer's next call drops one nobody asked.
        struct {
            int32_t selector;
            int32_t value;
        } refusal { static_cast<int32_t>(static_cast<uint32_t>(selector) + 1u), QVResult::kFailed };
        logServing("Refused a request with the unknown selector " + std::to_string(selector) + ".");
        sendResponse(&refusal, sizeof refusal);
        return true;
    }
    routeIncomingRequest(&slot.base);
    return true;
}

void ProxyBase::logServing(const std::string& line)
{
    QV_WriteToConsole(line.c_str());
}

int ProxyBase::processId() const
{
    return static_cast<int>(getpid());
}

void ProxyBase::setRemoteProcess(int pid, bool spawnedByThisEnd)
{
    remoteId = pid;
    reapsRemote = spawnedByThisEnd;
    remoteReaped = false;
    remoteStartTime.reset();
    if (const auto status = ReadProcessStatus(connectionSettings.procRoot, pid))
        remoteStartTime = status->startTime;
}

bool ProxyBase::isRemoteProcessRunning()
{
    if (remoteId == 0)
        return true;
    if (remoteReaped)
        return false; // its id may already belong to another process
    if (reapsRemote) {
        int status = 0;
        if (waitpid(remoteId, &status, WNOHANG) == remoteId) {
            remoteReaped = true;
            return false;
        }
    }
    // A peer whose status could not be read when the connection was made counts as gone.
    return remoteStartTime
        && IsSameProcessRunning(ReadProcessStatus(connectionSettings.procRoot, remoteId), *remoteStartTime);
}

void ProxyBase::SleepFor(int ms)
{
    if (ms <= 0)
        return;
    timespec duration {};
    duration.tv_sec = ms / 1000;
    duration.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR) { }
}

bool IsValidServerName(const std::string& serverName)
{
    return serverName.size() <= 10 && serverName.find_first_not_of("0123456789") == std::string::npos;
}

// Posting, remote calls, routing and the liveness of the peer.
#include "ipc/ProxyBase.h"

#include "base/ConsoleWriter.h"
#include "base/QVResult.h"
#include "ipc/InterProcessException.h"
#include "ipc/ProcessLiveness.h"
#include "ipc/ProxyChannel.h"
#include "ipc/SharedObjectNames.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

void ProxyBase::postOutgoing(
    const void* record, unsigned long length, bool call, int ms, const char* failureText)
{
    const MessageSlot slot = SlotToPost(record, length, call);
    bool posted = false;
    try {
        posted = post(outgoing.get(), Queue::Requests, slot.bytes, sizeof slot.bytes, ms);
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
            dropResponse(slot.base.selector);
    } catch (const InterProcessException& failure) {
        throw std::runtime_error(failure.what());
    }
}

void ProxyBase::dropResponse(int32_t selector)
{
    QV_WriteToConsole(
        ("Dropped a response to no request of this end (selector " + std::to_string(selector) + ").")
            .c_str());
}

void ProxyBase::waitForResponse(MessageSlot& slot)
{
    if (!outgoing)
        throw std::runtime_error("Coms are broken");
    using Clock = std::chrono::steady_clock;
    const auto silenceWorthReporting = std::chrono::milliseconds(connectionSettings.responseWaitMs);
    // A peer that has gone is seen within one liveness interval, however long the silence a live
    // peer is allowed before it is reported.
    const int sliceMs
        = std::max(1, std::min(connectionSettings.responseWaitMs, connectionSettings.livenessCheckMs));
    auto silentSince = Clock::now();
    for (;;) {
        unsigned long size = 0;
        bool received = false;
        try {
            received = outgoing->timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, sliceMs);
        } catch (const InterProcessException& failure) {
            throw std::runtime_error(failure.what());
        }
        if (received)
            return;
        if (!isRemoteProcessRunning()) {
            broken = true;
            QV_WriteToConsole("The remote process is not running.");
            throw std::runtime_error("The remote process is not running.");
        }
        if (Clock::now() - silentSince >= silenceWorthReporting) {
            QV_WriteToConsole("The remote process is running but is not responding.");
            silentSince = Clock::now();
        }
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
        throw std::runtime_error(failure.what());
    } catch (const std::runtime_error& failure) {
        logServing(std::string("No request received: ") + failure.what());
        return false;
    }
    if (!received)
        return false;
    if (handlers.count(slot.base.selector) == 0) {
        refuseUnhandled(slot);
        return true;
    }
    routeIncomingRequest(&slot.base);
    return true;
}

void ProxyBase::refuseUnhandled(const MessageSlot& slot)
{
    const int32_t selector = slot.base.selector;
    const std::string named = "the unknown selector " + std::to_string(selector);
    // A call of an older end is not marked, but the selector table knows it.
    if (!SlotMarksCall(slot) && KindOfSelector(selector) != RecordKind::Call) {
        logServing("Dropped a record with " + named + ": it expects no answer.");
        return;
    }
    const struct {
        int32_t selector;
        int32_t value;
    } refusal { RefusalSelector(selector), QVResult::kFailed };
    bool posted = false;
    try {
        posted = post(incoming.get(), Queue::Responses, &refusal, sizeof refusal, 0);
    } catch (const std::exception&) {
        posted = false; // a lock that timed out, a corrupt queue
    }
    logServing(posted ? "Refused a request with " + named + "."
                      : "Refused a request with " + named + "; the refusal could not be posted.");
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

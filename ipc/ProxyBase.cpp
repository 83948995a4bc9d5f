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
#include <cstring>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The longest single wait for an answer or for room, between two looks at the peer's requests.
constexpr int kWaitSliceMs = 10;
constexpr const char* kPeerLeftText = "The remote process has ended the exchange.";

} // namespace

ProxyBase::ProxyBase(const ConnectionSettings& settings)
    : servingThread(std::this_thread::get_id())
    , sendLock(std::make_shared<Mutex>())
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

ProxyBase::Posted ProxyBase::post(
    ProxyChannel* channel, Queue queue, const void* record, unsigned long length, int ms, PostWait wait)
{
    if (!channel)
        return Posted::NoRoom;
    std::unique_lock<std::mutex> oneAtATime(
        queue == Queue::Requests ? requestPostLock : responsePostLock, std::defer_lock);
    if (wait == PostWait::Never) {
        if (!oneAtATime.try_lock())
            return Posted::NoRoom;
    } else {
        oneAtATime.lock();
    }
    const auto send = [&](int sliceMs) {
        return queue == Queue::Requests ? channel->timedSendRequest(record, length, sliceMs)
                                        : channel->timedSendResponse(record, length, sliceMs);
    };
    if (send(0))
        return Posted::Yes;
    // A post on this end's request queue waits for the peer to take its requests: meanwhile it
    // takes the peer's own, as a call's wait does. A queue whose reader has died stays full: the
    // peer is looked at after every liveness interval, as a wait for an answer looks at it.
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::milliseconds(std::max(ms, 0));
    const auto livenessInterval = std::chrono::milliseconds(std::max(1, connectionSettings.livenessCheckMs));
    const int sliceMs = queue == Queue::Requests
        ? std::min(kWaitSliceMs, std::max(1, connectionSettings.livenessCheckMs))
        : std::max(1, connectionSettings.livenessCheckMs);
    const auto start = Clock::now();
    auto lastLooked = start;
    for (;;) {
        const auto now = Clock::now();
        if (now - start >= limit)
            return Posted::NoRoom;
        if (queue == Queue::Requests && takeRequestWhileWaiting())
            return Posted::PeerLeft;
        if (now - lastLooked >= livenessInterval) {
            lastLooked = now;
            if (!isRemoteProcessRunning())
                return Posted::PeerGone;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (now - start)).count();
        if (send(static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(left, sliceMs)))))
            return Posted::Yes;
    }
}

void ProxyBase::postOutgoing(
    const void* record, unsigned long length, bool call, int ms, const char* failureText)
{
    if (peerLeft)
        throw std::runtime_error(kPeerLeftText);
    const MessageSlot slot = SlotToPost(record, length, call);
    Posted posted = Posted::NoRoom;
    try {
        posted = post(outgoing.get(), Queue::Requests, slot.bytes, sizeof slot.bytes, ms);
    } catch (const InterProcessException&) {
        posted = Posted::NoRoom; // a corrupt queue
    } catch (const std::runtime_error&) {
        posted = Posted::NoRoom; // the queue's lock timed out
    }
    if (posted == Posted::Yes)
        return;
    // A peer that has said farewell answers nothing more, but the connection stays.
    if (posted == Posted::PeerLeft)
        throw std::runtime_error(kPeerLeftText);
    broken = true;
    const char* text = posted == Posted::PeerGone ? "The remote process is not running." : failureText;
    QV_WriteToConsole(text);
    throw std::runtime_error(text);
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

void ProxyBase::waitForResponse(MessageSlot& slot, unsigned long& size)
{
    if (!outgoing)
        throw std::runtime_error("Coms are broken");
    using Clock = std::chrono::steady_clock;
    const auto silenceWorthReporting = std::chrono::milliseconds(connectionSettings.responseWaitMs);
    const auto livenessInterval = std::chrono::milliseconds(std::max(1, connectionSettings.livenessCheckMs));
    // Short waits for the answer, so that the peer's requests are taken between them; a peer that
    // has gone is seen within one liveness interval, however long the silence a live peer is
    // allowed before it is reported.
    const int sliceMs = std::max(
        1, std::min({ kWaitSliceMs, connectionSettings.responseWaitMs, connectionSettings.livenessCheckMs }));
    auto silentSince = Clock::now();
    auto lastLooked = silentSince;
    const auto receive = [&](int ms) {
        try {
            return outgoing->timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, ms);
        } catch (const InterProcessException& failure) {
            throw std::runtime_error(failure.what());
        }
    };
    for (;;) {
        // A farewell taken now, or one another thread served: an answer the peer gave before it
        // is still the call's.
        if (takeRequestWhileWaiting() || peerLeft) {
            if (receive(0))
                return;
            throw std::runtime_error(kPeerLeftText);
        }
        if (receive(sliceMs))
            return;
        const auto now = Clock::now();
        if (now - lastLooked < livenessInterval)
            continue;
        lastLooked = now;
        if (!isRemoteProcessRunning()) {
            broken = true;
            QV_WriteToConsole("The remote process is not running.");
            throw std::runtime_error("The remote process is not running.");
        }
        if (now - silentSince >= silenceWorthReporting) {
            QV_WriteToConsole("The remote process is running but is not responding.");
            silentSince = now;
        }
    }
}

bool ProxyBase::takeRequestWhileWaiting()
{
    // Another thread's wait leaves the peer's requests to the serving thread.
    if (!incoming || !servesOnThisThread())
        return false;
    {
        std::lock_guard<std::mutex> holding(refusalLock);
        postHeldRefusals();
    }
    // Whoever holds the lock is taking the peer's requests already.
    std::unique_lock<std::mutex> taking(takeLock, std::try_to_lock);
    if (!taking.owns_lock())
        return false;
    TakenRequest taken;
    bool received = false;
    try {
        received = incoming->tryReceiveRequest(taken.slot.bytes, sizeof taken.slot.bytes, taken.size);
    } catch (const InterProcessException& failure) {
        throw std::runtime_error(failure.what());
    } catch (const std::runtime_error&) {
        return false; // the lock is taken: the next turn tries again
    }
    if (!received)
        return false;
    const bool farewell = notePeerRecord(taken);
    const SlotRecord record = RecordInSlot(taken.slot, taken.size);
    const int32_t selector = taken.slot.base.selector;
    if (isCall(taken.slot, record)) {
        refuse(taken.slot, true,
            "Refused a request with selector " + std::to_string(selector)
                + " while this end waits for the peer");
        return false;
    }
    // A wait that keeps records without end would grow without end.
    constexpr std::size_t kMostKept = 64;
    if (kept.size() >= kMostKept && !farewell) {
        logServing("Dropped a record with selector " + std::to_string(selector)
            + ": too many records wait for the end of this end's wait.");
        return false;
    }
    kept.push_back(taken);
    return farewell;
}

bool ProxyBase::notePeerRecord(const TakenRequest& taken)
{
    const int32_t selector = taken.slot.base.selector;
    const auto found = handlers.find(selector);
    // Only a record this end takes counts; a refused one says nothing of the peer.
    if (found == handlers.end()
        || (found->second.length != 0 && RecordInSlot(taken.slot, taken.size).length != found->second.length))
        return false;
    // The peer's last word, or a sign that it is back.
    const bool farewell = farewells.count(selector) != 0;
    peerLeft = farewell;
    return farewell;
}

void ProxyBase::sendResponse(const void* record, unsigned long length)
{
    Posted posted = Posted::NoRoom;
    try {
        posted = post(incoming.get(), Queue::Responses, record, length, connectionSettings.responsePostMs);
    } catch (const InterProcessException&) {
        posted = Posted::NoRoom;
    } catch (const std::runtime_error&) {
        posted = Posted::NoRoom;
    }
    if (posted != Posted::Yes)
        throw std::runtime_error("Unable to send response");
}

void ProxyBase::routeIncomingRequest(msgBase* record)
{
    const auto found = handlers.find(record->selector);
    if (found == handlers.end())
        throw std::runtime_error("Unknown selector in handleRequest.");
    // A copy, so a handler may replace itself while it runs.
    const Handler handler = found->second.handler;
    handler(record);
}

void ProxyBase::mapSelectorToFunction(int selector, Handler handler)
{
    handlers[selector] = Route { std::move(handler), RecordLengthOfSelector(selector) };
}

bool ProxyBase::receiveAndRouteRequest(int ms)
{
    if (!incoming)
        return false;
    servingThread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> holding(refusalLock);
        postHeldRefusals();
    }
    TakenRequest taken;
    {
        std::lock_guard<std::mutex> taking(takeLock);
        if (!kept.empty()) {
            taken = kept.front();
            kept.pop_front();
        } else {
            bool received = false;
            try {
                received
                    = incoming->receiveRequest(taken.slot.bytes, sizeof taken.slot.bytes, taken.size, ms);
            } catch (const InterProcessException& failure) {
                throw std::runtime_error(failure.what());
            } catch (const std::runtime_error& failure) {
                logServing(std::string("No request received: ") + failure.what());
                return false;
            }
            if (!received)
                return false;
            notePeerRecord(taken);
        }
    }
    routeTaken(taken);
    return true;
}

bool ProxyBase::isCall(const MessageSlot& slot, const SlotRecord& record) const
{
    // A call of an older end is not marked, but the selector table knows it.
    return record.markedCall || KindOfSelector(slot.base.selector) == RecordKind::Call;
}

void ProxyBase::routeTaken(TakenRequest& taken)
{
    const MessageSlot& slot = taken.slot;
    const int32_t selector = slot.base.selector;
    const SlotRecord record = RecordInSlot(slot, taken.size);
    const bool call = isCall(slot, record);
    const auto found = handlers.find(selector);
    if (found == handlers.end()) {
        const std::string named = "a request with the unknown selector " + std::to_string(selector);
        if (call)
            refuse(slot, true, "Refused " + named);
        else
            logServing("Dropped a record with the unknown selector " + std::to_string(selector)
                + ": it expects no answer.");
        return;
    }
    const std::size_t expected = found->second.length;
    if (expected != 0 && record.length != expected) {
        refuse(slot, call,
            std::string(call ? "Refused" : "Dropped") + " a record with selector " + std::to_string(selector)
                + " of " + std::to_string(record.length) + " bytes, not the " + std::to_string(expected)
                + " of its type");
        return;
    }
    // Past the record's length the slot holds zeros, whatever the sender left there.
    if (record.length < sizeof taken.slot.bytes)
        std::memset(taken.slot.bytes + record.length, 0, sizeof taken.slot.bytes - record.length);
    routeIncomingRequest(&taken.slot.base);
}

void ProxyBase::refuse(const MessageSlot& slot, bool call, const std::string& why)
{
    if (!call) {
        logServing(why + ".");
        return;
    }
    const int32_t selector = RefusalSelector(slot.base.selector);
    std::lock_guard<std::mutex> holding(refusalLock);
    postHeldRefusals();
    // Behind the held ones, so that the peer gets its refusals in the order of its calls.
    if (heldRefusals.empty() && postRefusal(selector)) {
        logServing(why + ".");
    } else if (heldRefusals.size() < kMostHeldRefusals) {
        heldRefusals.push_back(HeldRefusal { selector,
            std::chrono::steady_clock::now()
                + std::chrono::milliseconds(std::max(0, connectionSettings.responsePostMs)) });
        logServing(why + "; the refusal waits for room in the peer's queue.");
    } else {
        logServing(why + "; the refusal could not be posted: too many refusals wait for room.");
    }
}

void ProxyBase::postHeldRefusals()
{
    while (!heldRefusals.empty()) {
        const HeldRefusal& held = heldRefusals.front();
        if (std::chrono::steady_clock::now() >= held.until) {
            // As long as an answer waits for room: a caller that has not read its queue since
            // waits for nothing of this end any more, and a later call of it must not take this.
            logServing("Dropped the refusal with selector " + std::to_string(held.selector)
                + ": the peer's queue had no room for it within "
                + std::to_string(connectionSettings.responsePostMs) + " ms.");
        } else if (!postRefusal(held.selector)) {
            return;
        }
        heldRefusals.pop_front();
    }
}

bool ProxyBase::postRefusal(int32_t selector)
{
    const struct {
        int32_t selector;
        int32_t value;
    } refusal { selector, QVResult::kFailed };
    try {
        return post(incoming.get(), Queue::Responses, &refusal, sizeof refusal, 0, PostWait::Never)
            == Posted::Yes;
    } catch (const std::exception&) {
        return false; // a lock that timed out, a corrupt queue: a later turn tries again
    }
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
    std::optional<std::uint64_t> startTime;
    if (const auto status = ReadProcessStatus(connectionSettings.procRoot, pid))
        startTime = status->startTime;
    std::lock_guard<std::mutex> looking(livenessLock);
    remoteId = pid;
    reapsRemote = spawnedByThisEnd;
    remoteReaped = false;
    remoteStartTime = startTime;
}

bool ProxyBase::isRemoteProcessRunning()
{
    // One look at a time: the reaping and the record it leaves belong together.
    std::lock_guard<std::mutex> looking(livenessLock);
    const int pid = remoteId;
    if (pid == 0)
        return true;
    if (remoteReaped)
        return false; // its id may already belong to another process
    if (reapsRemote) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            remoteReaped = true;
            return false;
        }
    }
    // A peer whose status could not be read when the connection was made counts as gone.
    return remoteStartTime
        && IsSameProcessRunning(ReadProcessStatus(connectionSettings.procRoot, pid), *remoteStartTime);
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

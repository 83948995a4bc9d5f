// A pair of queues with the system's dimensions.
#include "ipc/ProxyChannel.h"

#include "ipc/MessageQueue.h"
#include "ipc/ProxyQueue.h"

// Joins a request queue and a response queue into one channel and passes each send or receive to
// the matching queue. Both queues are made with the same owner flag and lock time-out, and
// setOwnership later changes them together. The channel doesn't interpret records: callers supply
// the buffer and get back the queue's result, with the received length in size.
ProxyChannel::ProxyChannel(
    const std::string& requestName, const std::string& responseName, bool owner, int lockTimeoutMs)
    : owner(owner)
    , requestQueueName(requestName)
    , responseQueueName(responseName)
{
    request = std::make_shared<ProxyQueue>(requestName, owner);
    // Set only once the queue exists, so any locking inside the ProxyQueue constructor is not
    // governed by lockTimeoutMs.
    request->queue().mutex().setTimeout(lockTimeoutMs);
    response = std::make_shared<ProxyQueue>(responseName, owner);
    response->queue().mutex().setTimeout(lockTimeoutMs);
}

ProxyChannel::~ProxyChannel() = default;

bool ProxyChannel::tryReceiveRequest(void* buffer, unsigned long length, unsigned long& size)
{
    // The queue reports a priority, which is dropped here because both send methods post with 0.
    unsigned int priority = 0;
    return request->queue().try_receive(buffer, length, size, priority);
}

bool ProxyChannel::timedReceiveRequest(void* buffer, unsigned long length, unsigned long& size, int ms)
{
    unsigned int priority = 0;
    return request->queue().timed_receive(buffer, length, size, priority, ms);
}

bool ProxyChannel::receiveRequest(void* buffer, unsigned long length, unsigned long& size, int ms)
{
    if (tryReceiveRequest(buffer, length, size))
        return true;
    // Reached only when nothing could be taken at once; with ms 0 or below the call is a pure
    // poll, while ms 50 allows a timed wait of 50.
    return ms > 0 && timedReceiveRequest(buffer, length, size, ms);
}

bool ProxyChannel::timedSendRequest(const void* data, unsigned long length, int ms)
{
    return request->queue().timed_send(data, length, 0, ms);
}

bool ProxyChannel::timedReceiveResponse(void* buffer, unsigned long length, unsigned long& size, int ms)
{
    unsigned int priority = 0;
    return response->queue().timed_receive(buffer, length, size, priority, ms);
}

bool ProxyChannel::timedSendResponse(const void* data, unsigned long length, int ms)
{
    return response->queue().timed_send(data, length, 0, ms);
}

void ProxyChannel::setOwnership(bool isOwner)
{
    owner = isOwner;
    request->queue().setOwnership(isOwner);
    response->queue().setOwnership(isOwner);
}

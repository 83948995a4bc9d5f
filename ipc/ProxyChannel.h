// One process's channel: a request queue and a response queue named after that process.
#pragma once

#include "ipc/NamedMutex.h"

#include <memory>
#include <string>

class ProxyQueue;

// The owner creates both queues (the request queue first) and, while it stays owner, removes them
// when destroyed; a non-owner opens existing ones. Failures of the queues pass through. Posting
// and receiving wait at most lockTimeoutMs for each queue's lock (std::runtime_error on expiry).
class ProxyChannel {
public:
    ProxyChannel(const std::string& requestName, const std::string& responseName, bool owner,
        int lockTimeoutMs = NamedMutex::kDefaultTimeoutMs);
    ~ProxyChannel();
    ProxyChannel(const ProxyChannel&) = delete;
    ProxyChannel& operator=(const ProxyChannel&) = delete;

    bool tryReceiveRequest(void* buffer, unsigned long length, unsigned long& size);
    bool timedReceiveRequest(void* buffer, unsigned long length, unsigned long& size, int ms);
    // A request waiting now or, with ms above 0, one that comes within ms.
    bool receiveRequest(void* buffer, unsigned long length, unsigned long& size, int ms);
    bool timedSendRequest(const void* data, unsigned long length, int ms);
    bool timedReceiveResponse(void* buffer, unsigned long length, unsigned long& size, int ms);
    bool timedSendResponse(const void* data, unsigned long length, int ms);

    // Sets the owner flag of the channel and of both queues with their files, locks and conditions.
    void setOwnership(bool isOwner);
    bool isOwner() const { return owner; }

    const std::string& requestName() const { return requestQueueName; }
    const std::string& responseName() const { return responseQueueName; }
    ProxyQueue& requestQueue() const { return *request; }
    ProxyQueue& responseQueue() const { return *response; }

private:
    bool owner;
    std::string requestQueueName;
    std::string responseQueueName;
    std::shared_ptr<ProxyQueue> request;
    std::shared_ptr<ProxyQueue> response;
};

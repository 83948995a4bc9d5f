// The holder through which a channel creates or opens a queue of the system's dimensions.
#pragma once

#include <memory>
#include <string>

class MessageQueue;

// Ten slots of 768 bytes. Failures of the queue's objects pass through; an opened queue of any
// other dimensions throws InterProcessException "IPC message queue is corrupt".
class ProxyQueue {
public:
    static constexpr unsigned long kMaxMessages = 10;
    static constexpr unsigned long kMessageSize = 768;

    ProxyQueue(const std::string& name, bool create);

    MessageQueue& queue() const { return *messageQueue; }

private:
    std::shared_ptr<MessageQueue> messageQueue;
};

// Creating or opening a queue of ten 768-byte slots.
#include "ipc/ProxyQueue.h"

#include "ipc/InterProcessException.h"
#include "ipc/MessageQueue.h"

// Creating sets the queue's dimensions from the two constants; opening passes only a name, so that
// path must compare what it found.
ProxyQueue::ProxyQueue(const std::string& name, bool create)
{
    if (create) {
        messageQueue
            = std::make_shared<MessageQueue>(Create_Only(), name.c_str(), kMaxMessages, kMessageSize);
    } else {
        messageQueue = std::make_shared<MessageQueue>(Open_Only(), name.c_str());
        // One mismatch is enough, such as 10 slots of 512 bytes; the throw also releases the queue
        // just opened.
        if (messageQueue->maxMessages() != kMaxMessages || messageQueue->messageSize() != kMessageSize)
            throw InterProcessException("IPC message queue is corrupt");
    }
}

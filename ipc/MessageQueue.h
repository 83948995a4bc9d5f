// A bounded first-in-first-out queue of fixed-size slots in one shared file.
#pragma once

#include "ipc/SharedObjectTags.h"

#include <cstdint>
#include <memory>
#include <string>

class IPCMemoryBuffer;
class NamedCondition;
class NamedMutex;

// Three shared objects per queue name Q: the file Q, the lock Q + "mutex" and the condition
// Q + "cond". Data layout of the file (after its size word):
//   int32 maxMessages | int32 messageSize | int32 readIndex | int32 length × maxMessages |
//   slots of messageSize bytes
// A slot's length word is 0 while it is empty, else the length of the message it holds (1 to
// messageSize). The full slots form one run starting at readIndex, so messages arrive in posting
// order. A message fills the first bytes of its slot; the rest keeps older bytes, which a take
// never hands out.
//
// Every operation runs under the lock, which it waits for at most the lock's time-out
// (std::runtime_error "Timed out waiting for NamedMutex"). The opener checks the header once and
// keeps the dimensions in its own memory; every post and take checks readIndex and the lengths.
// A header found corrupt throws InterProcessException "IPC message queue is corrupt" and changes
// nothing. The priority arguments are accepted and ignored.
class MessageQueue {
public:
    // Creates the lock, the condition and the file (replacing whatever an earlier run left under
    // these names) and writes an empty header. maxMessages ≥ 1 and messageSize ≥ 4 whose file
    // fits an int32 size (std::invalid_argument otherwise).
    MessageQueue(Create_Only, const char* name, unsigned long maxMessages, unsigned long messageSize);
    // Opens the lock, the condition and the file, taking the dimensions from the header.
    MessageQueue(Open_Only, const char* name);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Posting copies length bytes and keeps the length (at least 1 byte and at most one slot: an
    // empty message throws std::runtime_error "IPC message is empty", a longer one "IPC message is
    // larger than a queue slot", and nothing is posted).
    // send waits as long as the queue is full.
    void send(const void* data, unsigned long length, unsigned int priority);
    // False at once when the queue is full.
    bool try_send(const void* data, unsigned long length, unsigned int priority);
    // Waits while the queue stays full, in all at most ms milliseconds, scanning after every change;
    // ms ≤ 0 does not wait.
    bool timed_send(const void* data, unsigned long length, unsigned int priority, int ms);

    // Taking copies min(length, the message's length) bytes of the oldest message into buffer,
    // clears the rest of the buffer's length bytes and reports the count in receivedSize
    // (priority reads 0). receive waits as long as the queue is empty.
    bool receive(void* buffer, unsigned long length, unsigned long& receivedSize, unsigned int& priority);
    bool try_receive(void* buffer, unsigned long length, unsigned long& receivedSize, unsigned int& priority);
    // Takes the oldest message, or, when there is none and ms > 0, waits once for up to ms
    // milliseconds: true when the wait saw a change and the oldest slot is full then.
    bool timed_receive(
        void* buffer, unsigned long length, unsigned long& receivedSize, unsigned int& priority, int ms);

    // Removes the file, lock and condition of queue name, whoever made them: for a peer that died
    // owning them. A process that still has them open keeps using them until it lets go. Never
    // throws.
    static void Remove(const std::string& name);

    unsigned long maxMessages() const { return messageCount; }
    unsigned long messageSize() const { return slotSize; }

    bool isOwner() const { return owner; }
    // Sets the owner flag of the queue and of its file, lock and condition together.
    void setOwnership(bool isOwner);

    // The shared lock and condition, for their time-out and poll settings.
    NamedMutex& mutex() { return *queueLock; }
    NamedCondition& condition() { return *queueCondition; }

private:
    class LockHolder;

    unsigned char* Slot(int32_t index) const;
    // The validated readIndex; throws when readIndex or a length word is out of range.
    int32_t CheckState() const;
    // Posts into the first free slot counted from readIndex; false when every slot is full.
    bool PostLocked(const void* data, unsigned long length);
    // Takes the oldest message when its slot is full.
    bool TakeLocked(void* buffer, unsigned long length, unsigned long& receivedSize);

    int32_t* header = nullptr;
    int32_t* lengths = nullptr;
    unsigned char* slots = nullptr;
    bool owner = false;
    std::shared_ptr<IPCMemoryBuffer> queueFile;
    std::shared_ptr<NamedMutex> queueLock;
    std::shared_ptr<NamedCondition> queueCondition;
    std::string queueName;
    std::string mutexName;
    std::string conditionName;
    // Dimensions as checked when the queue was made or opened; the shared header is never
    // re-read for offsets.
    int32_t messageCount = 0;
    int32_t slotSize = 0;
};

// Posting and taking fixed-size messages under the queue's shared lock.
#include "ipc/MessageQueue.h"

#include "ipc/IPCMemoryBuffer.h"
#include "ipc/InterProcessException.h"
#include "ipc/NamedCondition.h"
#include "ipc/NamedMutex.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int kHeaderWords = 3; // maxMessages, messageSize, readIndex

long long QueueBytes(long long maxMessages, long long messageSize)
{
    return maxMessages * (messageSize + 4) + 4LL * kHeaderWords;
}

[[noreturn]] void ThrowCorrupt()
{
    throw InterProcessException("IPC message queue is corrupt");
}

// Shared words are read and written exactly once per use, so a peer that scribbles on the
// header cannot make a checked value change between its check and its use.
int32_t Load(const int32_t* word)
{
    return __atomic_load_n(word, __ATOMIC_RELAXED);
}
void Store(int32_t* word, int32_t value)
{
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

} // namespace

// Holds the queue lock for a scope and tracks whether it is still held across condition waits,
// which release it and may fail to take it back.
class MessageQueue::LockHolder {
public:
    explicit LockHolder(NamedMutex& mutex)
        : mutex(mutex)
    {
        mutex.lock();
        held = true;
    }
    ~LockHolder()
    {
        if (held)
            mutex.unlock();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void Wait(NamedCondition& condition)
    {
        held = false;
        condition.wait(mutex);
        held = true;
    }
    bool TimedWait(NamedCondition& condition, int ms)
    {
        held = false;
        const bool changed = condition.timed_wait(ms, mutex);
        held = true;
        return changed;
    }

private:
    NamedMutex& mutex;
    bool held = false;
};

MessageQueue::MessageQueue(
    Create_Only, const char* name, unsigned long maxMessages, unsigned long messageSize)
    : owner(true)
    , queueName(name ? name : "")
    , mutexName(queueName + "mutex")
    , conditionName(queueName + "cond")
{
    if (maxMessages < 1 || messageSize < 4 || maxMessages > INT32_MAX || messageSize > INT32_MAX
        || QueueBytes(static_cast<long long>(maxMessages), static_cast<long long>(messageSize)) > INT32_MAX)
        throw std::invalid_argument("Invalid message queue dimensions");
    messageCount = static_cast<int32_t>(maxMessages);
    slotSize = static_cast<int32_t>(messageSize);

    queueLock = std::make_shared<NamedMutex>(Create_Only(), mutexName);
    queueCondition = std::make_shared<NamedCondition>(Create_Only(), conditionName);
    LockHolder holder(*queueLock);
    queueFile = std::make_shared<IPCMemoryBuffer>(
        queueName, "", static_cast<int>(QueueBytes(messageCount, slotSize)), false);
    header = static_cast<int32_t*>(queueFile->GetAddress());
    lengths = header + kHeaderWords;
    slots = reinterpret_cast<unsigned char*>(lengths + messageCount);
    Store(header + 0, messageCount);
    Store(header + 1, slotSize);
    Store(header + 2, 0);
    for (int32_t i = 0; i < messageCount; ++i)
        Store(lengths + i, 0);
}

void MessageQueue::Remove(const std::string& name)
{
    IPCMemoryBuffer::Remove(name);
    IPCMemoryBuffer::Remove(name + "cond");
    NamedMutex::Remove(name + "mutex");
}

MessageQueue::MessageQueue(Open_Only, const char* name)
    : owner(false)
    , queueName(name ? name : "")
    , mutexName(queueName + "mutex")
    , conditionName(queueName + "cond")
{
    queueLock = std::make_shared<NamedMutex>(Open_Only(), mutexName);
    queueCondition = std::make_shared<NamedCondition>(Open_Only(), conditionName);
    LockHolder holder(*queueLock);
    auto file = std::make_shared<IPCMemoryBuffer>(false);
    file->SetName(queueName);
    file->newBuffer();
    if (file->GetSize() < 4 * kHeaderWords)
        ThrowCorrupt();
    int32_t* words = static_cast<int32_t*>(file->GetAddress());
    const int32_t count = Load(words + 0);
    const int32_t size = Load(words + 1);
    if (count < 1 || size < 4 || QueueBytes(count, size) != file->GetSize())
        ThrowCorrupt();
    messageCount = count;
    slotSize = size;
    queueFile = std::move(file);
    header = words;
    lengths = header + kHeaderWords;
    slots = reinterpret_cast<unsigned char*>(lengths + messageCount);
}

MessageQueue::~MessageQueue() = default;

unsigned char* MessageQueue::Slot(int32_t index) const
{
    return slots + static_cast<std::size_t>(index) * static_cast<std::size_t>(slotSize);
}

int32_t MessageQueue::CheckState() const
{
    const int32_t readIndex = Load(header + 2);
    if (readIndex < 0 || readIndex >= messageCount)
        ThrowCorrupt();
    for (int32_t i = 0; i < messageCount; ++i) {
        const int32_t length = Load(lengths + i);
        if (length < 0 || length > slotSize)
            ThrowCorrupt();
    }
    return readIndex;
}

bool MessageQueue::PostLocked(const void* data, unsigned long length)
{
    const int32_t readIndex = CheckState();
    for (int32_t i = 0; i < messageCount; ++i) {
        const int32_t slot = (readIndex + i) % messageCount;
        if (Load(lengths + slot) == 0) {
            std::memcpy(Slot(slot), data, length);
            Store(lengths + slot, static_cast<int32_t>(length));
            queueCondition->notify_one();
            return true;
        }
    }
    return false;
}

bool MessageQueue::TakeLocked(void* buffer, unsigned long length, unsigned long& receivedSize)
{
    const int32_t readIndex = CheckState();
    // Read once: the checked value is the one used.
    const int32_t stored = Load(lengths + readIndex);
    if (stored < 1 || stored > slotSize)
        return false;
    const unsigned long count = std::min(length, static_cast<unsigned long>(stored));
    std::memcpy(buffer, Slot(readIndex), count);
    // What the buffer held before is no part of this message.
    std::memset(static_cast<unsigned char*>(buffer) + count, 0, length - count);
    receivedSize = count;
    queueCondition->notify_one();
    Store(lengths + readIndex, 0);
    Store(header + 2, (readIndex + 1) % messageCount);
    return true;
}

namespace {

void CheckLength(unsigned long length, int32_t slotSize)
{
    if (length == 0)
        throw std::runtime_error("IPC message is empty");
    if (length > static_cast<unsigned long>(slotSize))
        throw std::runtime_error("IPC message is larger than a queue slot");
}

} // namespace

void MessageQueue::send(const void* data, unsigned long length, unsigned int)
{
    CheckLength(length, slotSize);
    LockHolder holder(*queueLock);
    while (!PostLocked(data, length))
        holder.Wait(*queueCondition);
}

bool MessageQueue::try_send(const void* data, unsigned long length, unsigned int)
{
    CheckLength(length, slotSize);
    LockHolder holder(*queueLock);
    return PostLocked(data, length);
}

bool MessageQueue::timed_send(const void* data, unsigned long length, unsigned int, int ms)
{
    CheckLength(length, slotSize);
    LockHolder holder(*queueLock);
    if (PostLocked(data, length))
        return true;
    if (ms <= 0)
        return false;
    // A change seen while waiting need not be a freed slot: another sender's post, or a slot that
    // another sender filled first, wakes the wait too. Each wait takes only what is left of the
    // whole limit, so a sender that loses such a race keeps waiting instead of failing early.
    const std::uint64_t start = queueCondition->now();
    const std::uint64_t limit = static_cast<std::uint64_t>(ms) * 1000u;
    for (;;) {
        const std::uint64_t elapsed = queueCondition->now() - start;
        if (elapsed >= limit)
            return false;
        const std::uint64_t remaining = limit - elapsed;
        holder.TimedWait(*queueCondition, static_cast<int>((remaining + 999u) / 1000u));
        if (PostLocked(data, length))
            return true;
    }
}

bool MessageQueue::receive(
    void* buffer, unsigned long length, unsigned long& receivedSize, unsigned int& priority)
{
    priority = 0;
    LockHolder holder(*queueLock);
    while (!TakeLocked(buffer, length, receivedSize))
        holder.Wait(*queueCondition);
    return true;
}

bool MessageQueue::try_receive(
    void* buffer, unsigned long length, unsigned long& receivedSize, unsigned int& priority)
{
    priority = 0;
    LockHolder holder(*queueLock);
    return TakeLocked(buffer, length, receivedSize);
}

bool MessageQueue::timed_receive(
    void* buffer, unsigned long length, unsigned long& receivedSize, unsigned int& priority, int ms)
{
    priority = 0;
    LockHolder holder(*queueLock);
    // The check and the start of the wait share one hold of the lock, so a message posted just
    // before the wait is taken now instead of after a whole wait.
    if (TakeLocked(buffer, length, receivedSize))
        return true;
    if (ms <= 0)
        return false;
    const bool changed = holder.TimedWait(*queueCondition, ms);
    return changed && TakeLocked(buffer, length, receivedSize);
}

void MessageQueue::setOwnership(bool isOwner)
{
    owner = isOwner;
    queueFile->SetOwner(isOwner);
    queueLock->setOwner(isOwner);
    queueCondition->setOwner(isOwner);
}

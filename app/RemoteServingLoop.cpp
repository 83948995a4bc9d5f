// Serving the plug-in's requests one per tick, and the rules of a silent or detached plug-in.
#include "app/RemoteServingLoop.h"

#include "ipc/ClientProxy.h"
#include "ipc/InterProcessException.h"
#include "ipc/ProxyChannel.h"

#include <QtGlobal>

#include <algorithm>
#include <stdexcept>

namespace {

RemoteHostAdapterTiming WithDefaults(RemoteHostAdapterTiming timing, ClientProxy& proxy)
{
    if (!timing.clock)
        timing.clock = Stopwatch::Clock(MonotonicMicroseconds);
    if (!timing.livenessProbe)
        timing.livenessProbe = [&proxy] { return proxy.isRemoteProcessRunning(); };
    return timing;
}

} // namespace

RemoteServingLoop::RemoteServingLoop(ClientProxy& proxy_, RemoteHostAdapterTiming timing_)
    : proxy(proxy_)
    , timing(WithDefaults(std::move(timing_), proxy_))
    , silence(timing.clock)
{
    timer.setInterval(timing.pollIntervalMs);
    silence.Start();
}

void RemoteServingLoop::AddServedSelector(int selector)
{
    servedSelectors.insert(selector);
}

bool RemoteServingLoop::ServeOneRequest(int ms)
{
    ProxyChannel* channel = proxy.incomingChannel();
    if (!channel)
        return false;
    MessageSlot slot;
    unsigned long size = 0;
    bool received = false;
    try {
        received = channel->receiveRequest(slot.bytes, sizeof slot.bytes, size, ms);
    } catch (const InterProcessException&) {
        throw; // a corrupt queue cannot be served any more
    } catch (const std::runtime_error& error) {
        // The queue's lock stayed taken: a peer died inside it, or it is slow. Nothing came.
        qWarning("No request received from the filter plug-in: %s", error.what());
        return false;
    }
    if (!received)
        return false;

    const bool hadDeadline = detachDeadline.has_value();
    if (servedSelectors.count(slot.base.selector) == 0)
        qWarning("Dropped a record of the filter plug-in with the unknown selector %d.", slot.base.selector);
    else
        proxy.routeIncomingRequest(&slot.base);
    silence.Start();
    // Only a detach that set or removed the deadline leaves it as it is; any other request (a
    // re-attaching plug-in's ping, say) or a second detach cancels the exit.
    if (detachDeadline.has_value() == hadDeadline)
        detachDeadline.reset();
    return true;
}

ServingTick RemoteServingLoop::Tick(int ms)
{
    if (ServeOneRequest(ms))
        return ServingTick::Served;
    if (detachDeadline && Now() >= *detachDeadline) {
        timer.stop();
        return ServingTick::DeadlinePassed;
    }
    if (silence.ElapsedMilliseconds() < static_cast<std::uint32_t>(std::max(timing.silenceLimitMs, 0)))
        return ServingTick::Idle;
    if (timing.livenessProbe()) {
        silence.Start();
        return ServingTick::Idle;
    }
    timer.stop();
    return ServingTick::PeerGone;
}

void RemoteServingLoop::SetDetachDeadline(int seconds)
{
    if (seconds >= 1)
        detachDeadline = Now() + static_cast<std::uint64_t>(seconds) * 1000000u;
    else
        detachDeadline.reset();
}

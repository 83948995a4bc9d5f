// Serving the plug-in's requests one per tick, and the rules of a silent or detached plug-in.
#include "app/RemoteServingLoop.h"

#include "ipc/ClientProxy.h"

#include <algorithm>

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

bool RemoteServingLoop::ServeOneRequest(int ms)
{
    const bool hadDeadline = detachDeadline.has_value();
    if (!proxy.CheckAndServeOneRequest(ms))
        return false;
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

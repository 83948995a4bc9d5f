// The serving of the filter plug-in's requests in server mode: one request per timer tick, the
// detach deadline and the silence rule.
#pragma once

#include "base/Stopwatch.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class ClientProxy;

// The remote adapter's clocks and waits; the defaults are the system's. Tests shorten them.
struct RemoteHostAdapterTiming {
    // Interval of the timer that serves one plug-in request per tick.
    int pollIntervalMs = 100;
    // After this long without a served request the plug-in's process is checked.
    int silenceLimitMs = 3001;
    // How long a written tile may stay unacknowledged before the next one fails.
    int acknowledgementLimitMs = 10000;
    // The clock of the detach deadline, the silence and the acknowledgement limit (microseconds).
    Stopwatch::Clock clock = MonotonicMicroseconds;
    // Whether the plug-in's process still runs; empty: the connection's own check (/proc).
    std::function<bool()> livenessProbe;
};

// What one tick of serving came to.
enum class ServingTick {
    // Nothing waited, or the silence is still short, or the plug-in's process still runs.
    Idle,
    Served,
    // The detach deadline has passed: the process is to end in order.
    DeadlinePassed,
    // The plug-in's process has gone (quietly to be handled while a detach deadline is pending).
    PeerGone,
};

// Takes the plug-in's requests from the connection and routes them to its handlers; keeps the
// timer, the detach deadline and the stopwatch of the silence. What a tick's outcome means for
// the process is the adapter's to decide. Every served request restarts the silence; a request
// other than a detach that set or removed the deadline cancels a pending deadline. GUI thread
// only.
class RemoteServingLoop {
public:
    // proxy must outlive the loop. The timer is set to the poll interval but not started.
    RemoteServingLoop(ClientProxy& proxy, RemoteHostAdapterTiming timing);

    // Takes one request (waiting up to ms) and routes it by the connection's one rule
    // (ClientProxy::CheckAndServeOneRequest); true when one came. Restarts the silence and applies
    // the deadline rule after it.
    bool ServeOneRequest(int ms);
    // Serves at most one waiting request (without waiting for it); without one, applies the
    // detach deadline and then, once the silence passed its limit, the liveness check (which
    // restarts the silence while the plug-in's process runs). Stops the timer on DeadlinePassed
    // and PeerGone.
    ServingTick Tick(int ms);

    // A detach of seconds ≥ 1 sets the deadline that many seconds from now; any other clears it.
    void SetDetachDeadline(int seconds);
    std::optional<std::uint64_t> DetachDeadline() const { return detachDeadline; }

    // Whether the plug-in's process still runs (the timing's probe).
    bool PeerRunning() const { return timing.livenessProbe(); }

    QTimer& Timer() { return timer; }
    const QTimer& Timer() const { return timer; }
    // The loop's clock (microseconds).
    std::uint64_t Now() const { return timing.clock(); }
    const RemoteHostAdapterTiming& Timing() const { return timing; }

private:
    ClientProxy& proxy;
    RemoteHostAdapterTiming timing;
    QTimer timer;
    Stopwatch silence;
    std::optional<std::uint64_t> detachDeadline;
};

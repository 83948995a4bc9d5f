// The filter plug-in's end of the link to its render server: launch or re-attach, detach or quit,
// and serving the server's requests while the host waits.
#pragma once

#include "ipc/ProxyBase.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The server is the application started from its package (ServerPackage.h) with
// "-server:<name>" and "-clientpid:<this process's id>". Both ends build their channels from
// that name and the two process ids (ProxyBase). Every failure is a std::runtime_error: "Unable
// to launch server.", "The remote process is not running.", the messaging texts of ProxyBase,
// and the failure text of a channel that cannot be created or opened.
//
// This process is the parent of every server it starts. It reaps them without blocking
// (ReapFinishedServers), at every host call and whenever a wait finds its server gone, so a host
// that runs for days gathers no finished children. The liveness of a server is the messaging
// layer's rule (a finished, unreaped server already counts as gone).
//
// The placeholder window: while the server's dialog is up, the host shows a modal window of
// ours whose timer serves the server. This platform has no toolkit in the host, so the window is
// headless: ShowWindowAndServeCallbacks runs the timer's tick back to back until CloseWindow
// ends the modal loop; its text goes once to the console. At most one is up at a time.
//
// Times: each receive waits settings().pluginReceiveMs; a server is tested for liveness after
// more than settings().pluginLivenessMs (in whole seconds of the seconds clock) without a
// request. The seconds clock is monotonic and can be replaced for tests.
class ServerProxy : public ProxyBase {
public:
    using SecondsClock = std::function<std::int64_t()>;

    // What a launch asked of the system. The flags say how the server is to be shown (a new
    // visible instance with dialogs, else hidden and not activated); here they change nothing.
    struct LaunchRequest {
        std::string identifier;
        std::string program;
        std::vector<std::string> arguments; // the program first
        std::uint32_t flags = 0;
    };
    static constexpr std::uint32_t kLaunchWithDialogs = 0x80000;
    static constexpr std::uint32_t kLaunchHidden = 0x180200;

    // A new server name: a non-negative 31-bit number from the system's random source, in
    // decimal (at most ten digits). Reaps finished servers.
    explicit ServerProxy(const ConnectionSettings& settings = ConnectionSettings());
    // Removes what a server that died left behind (RemoveDeadServerObjects).
    ~ServerProxy() override;

    // A new server: first removes what runs of ended servers left (RemoveLeftoversOfEndedServers),
    // then creates this process's channel (owned), launches the server, pings it and opens its
    // channel.
    void connect();
    // Re-attaches to a server an earlier run of this process left waiting: the name must be 0 to
    // 10 digits and the pid positive. A server that no longer runs fails with "The remote process
    // is not running." before any channel is opened; nothing is launched. Opens this process's
    // channel (the waiting server owns it), pings, opens the server's channel. Answers true.
    bool attach(const std::string& name, int pid);
    // Hands this process's channel to the server and sends msgDetaching with 600 seconds.
    void detach();
    // Sends msgQuit.
    void disconnect();
    void pingServer();
    // Finds the server's program, logs the identifier and the path, and starts it with the
    // argument array (program, "-server:<name>", "-clientpid:<pid>"): no shell, no search,
    // this process's environment, standard input from the null device, signals at their defaults
    // and no other inherited descriptor. Any failure: "Unable to launch server.", nothing started.
    void launchServer();

    // Serves at most one request, waiting up to pluginReceiveMs for it, by the connection's one
    // rule (ProxyBase::receiveAndRouteRequest); true when one came.
    bool CheckAndServeOneCallback();
    // Sends msgBringToFront.
    void BringServerToFront();

    // Serves requests until a handler clears `serving`. Without a request for more than the
    // liveness interval it tests the server, and again after every such interval; a server found
    // gone raises "The remote process is not running.". Handler exceptions pass through.
    virtual void serveCallbacksUntilDone();
    // Shows the placeholder window and serves from its tick until CloseWindow; raises "The remote
    // process is not running." when the tick found the server gone. The window id is not used.
    virtual void ShowWindowAndServeCallbacks(long hostWindowId);
    // Whether the placeholder window of this link is up: the server's dialog is open.
    bool DialogUp() const;
    // End the modal loop, hide, show the placeholder window; nothing while none is up.
    virtual void CloseWindow();
    virtual void HideWindow();
    virtual void ShowWindow();
    // Does nothing.
    virtual void ProcessHostEvents();

    void BeginActivity();
    void EndActivity();

    // The serving loop runs while this is set; the request handlers clear it.
    bool serving = false;

    // The last launch (empty until one was made).
    const LaunchRequest& lastLaunch() const { return launch; }

    // When the server of this link is known and no longer runs, removes the shared objects it
    // can no longer remove itself: its channel (files, locks and conditions), this process's
    // channel when the server had taken it over, and, for a server this process launched or
    // reached, its shared buffers (every server kind of SharedObjectNames.h: prefix + its name + a
    // running number). A server that still runs, or none, is left alone. Never throws.
    void RemoveDeadServerObjects();

    // Reaps every server this process started that has ended; never blocks.
    static void ReapFinishedServers();
    // The servers this process started and has not reaped yet.
    static std::vector<int> ServersNotYetReaped();

    // The placeholder window as the user would see it.
    struct WindowState {
        bool up = false;
        bool visible = false;
    };
    static WindowState PlaceholderWindow();
    // The window's text: its translation in the plug-in's string table, else the key itself.
    static std::string PlaceholderText();

    // Test seam: replaces the seconds clock; an empty function puts the monotonic one back.
    static void SetSecondsClockForTests(SecondsClock clock);

private:
    friend class PlaceholderTicker;

    void OpenPeerChannel();
    std::int64_t LivenessSeconds() const;

    LaunchRequest launch;
    int activityDepth = 0;
    // The server of this link answered a ping (attach) or was launched by this object.
    bool reached = false;
};

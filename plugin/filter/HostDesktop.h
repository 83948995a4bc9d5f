// The desktop services the filter plug-in asks for around its waits: attention requests, system
// activities and bringing a process forward. This platform has none of them, so the default does
// nothing; tests put a recording one in its place.
#pragma once

class HostDesktop {
public:
    virtual ~HostDesktop() = default;

    // Withdraws the host's request for the user's attention.
    virtual void CancelAttentionRequest() { }
    // A user-initiated activity ("Plugin") around a wait, so the system does not nap the host.
    virtual void BeginActivity() { }
    virtual void EndActivity() { }
    // Brings the process with this id to the front (the host's own with this process's id).
    virtual void BringProcessForward(int /*pid*/) { }

    // The services in use: the do-nothing ones unless a replacement is set.
    static HostDesktop& Current();
    // Test seam: replaces the services (null puts the do-nothing ones back). The caller keeps
    // ownership and must reset it before the object dies.
    static void SetForTests(HostDesktop* replacement);
};

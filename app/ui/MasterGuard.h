// One service at a time on the master.  The user-interface thread runs
// every bus service, but long ones (a domain transfer, a node search or
// scan) let events in while they run, so that a timer or a click could
// start another service in the middle of one: a poll's SDO read inside a
// block transfer breaks both.  Whatever runs such a service holds the
// guard; polls skip while it is held, and commands wait for it to be free.
// One guard for the whole program, shared by every window.
#ifndef FERRULE_APP_UI_MASTERGUARD_H
#define FERRULE_APP_UI_MASTERGUARD_H

class QWidget;

class CMasterGuard {
public:
    // Held for the lifetime of the object (holds nest).
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };

    // True while a service that lets events in is running.
    static bool Busy();

    // For a command the user started: true when the master is free;
    // otherwise tells the user to wait (in a message box over `parent`)
    // and returns false.
    static bool Free(QWidget *parent);

    static const char *const BusyText;
};

#endif

// The end of the session on Linux. The session manager asks before a logout
// or shutdown whether the session may end (its commit-data request, which
// also comes for a mere save, and after which another program may still
// cancel the logout); the session ends for real with the manager's "die",
// or, where no session manager speaks to the program, with the SIGTERM that
// logind sends a session's processes at logout.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace vmkt {

class QtView;

class SessionEnd : public QObject {
public:
    explicit SessionEnd(QtView& view, QObject* parent = nullptr);
    ~SessionEnd() override;

    // The commit-data request (Manager: QSessionManager, or a stand-in with
    // its members). It only asks: where the manager lets the program
    // interact, the model answers, and a No cancels the end. Nothing ends
    // here, and without leave to interact nothing is asked.
    template <class Manager> void commitData(Manager& manager) {
        if (!manager.allowsInteraction())
            return;
        if (!queryEnd())
            manager.cancel();
        manager.release();
    }

    // From now on SIGTERM ends the program as the end of the session does:
    // the window is destroyed and the event loop returns 0. False when the
    // signal cannot be watched.
    bool watchTermination();

protected:
    // The manager's "die" reaches the application as a Quit event.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool queryEnd();
    void end();

    QtView& view_;
    QSocketNotifier* termination_ = nullptr;
};

} // namespace vmkt

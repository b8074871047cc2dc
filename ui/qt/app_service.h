// One clock per session: the program's well-known name on the session bus,
// with the freedesktop application interface (org.freedesktop.Application)
// on the object path the name gives. The first start owns the name; a later
// start finds it taken and asks the running clock to show itself.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace vmkt {

// The name on the bus, which is also the desktop file's name
// (invalid.vemko.vmkt.desktop) and the AppStream id, as desktops expect.
inline constexpr char kBusName[] = "invalid.vemko.vmkt";
inline constexpr char kBusPath[] = "/invalid/vemko/vmkt";
inline constexpr char kApplicationInterface[] = "org.freedesktop.Application";

class ApplicationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    enum class Claim {
        Owned,      // this start owns the name: it is the clock
        Activated,  // another clock owns it and has been asked to show itself
        Unanswered, // another clock holds it and did not answer in time, or
                    // the bus did not answer each time it was asked
        Refused,    // the bus gave the name to nobody (its policy): no clock owns it
    };
    // How often a start asks for the name before it runs without it.
    static constexpr int kClaimAttempts = 3;

    // How long a later start waits for the running clock's answer.
    static constexpr int kActivateTimeoutMs = 5000;

    explicit ApplicationService(QObject* parent = nullptr);

    // Puts the interface on the bus and asks for the name, without queueing
    // for it. When another clock has it, the interface goes again and that
    // clock's Activate is called. A request that fails or times out is made
    // again, and so is one after an owner that did not answer has let the
    // name go.
    Claim claim(QDBusConnection bus);

    // For a clock that runs without the name (Unanswered): the name is
    // claimed as soon as the bus says it has been released, so that a later
    // start finds this clock.
    void claimWhenReleased(QDBusConnection bus);
    bool owned() const { return owned_; }

    // Called for Activate: the running clock shows itself.
    std::function<void()> onActivate;

public slots:
    // The freedesktop application interface. The clock opens no files and
    // has no actions: Open and ActivateAction answer with an error and
    // change nothing.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

private:
    enum class Request { Owned, Taken, Refused, Failed };
    Request requestName(QDBusConnection& bus);

    bool owned_ = false;
    QDBusServiceWatcher* watcher_ = nullptr;
};

} // namespace vmkt

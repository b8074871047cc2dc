// One clock per session: the program's well-known name on the session bus,
// with the freedesktop application interface (org.freedesktop.Application)
// on the object path the name gives. The first start owns the name; a later
// start finds it taken and asks the running clock to show itself.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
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
        Unanswered, // another clock owns it and did not answer in time
        Refused,    // the bus gave the name to nobody (its policy): no clock owns it
    };

    // How long a later start waits for the running clock's answer.
    static constexpr int kActivateTimeoutMs = 5000;

    explicit ApplicationService(QObject* parent = nullptr);

    // Puts the interface on the bus and asks for the name, without queueing
    // for it. When another clock has it, the interface goes again and that
    // clock's Activate is called.
    Claim claim(QDBusConnection bus);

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
};

} // namespace vmkt

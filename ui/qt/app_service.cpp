#include "ui/qt/app_service.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

namespace vmkt {

ApplicationService::ApplicationService(QObject* parent) : QObject(parent) {}

// The object is there before the name, so that a call that follows the name
// finds it; it goes again when the name is not this program's.
ApplicationService::Request ApplicationService::requestName(QDBusConnection& bus) {
    const QString name = QString::fromLatin1(kBusName);
    const QString path = QString::fromLatin1(kBusPath);
    // Without the object the name would answer no later start: no name then.
    if (!bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        return Request::Refused;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        owned_ = true;
        return Request::Owned;
    }
    bus.unregisterObject(path);
    if (reply.isValid())
        return Request::Taken;
    return reply.error().type() == QDBusError::AccessDenied ? Request::Refused : Request::Failed;
}

ApplicationService::Claim ApplicationService::claim(QDBusConnection bus) {
    const QString name = QString::fromLatin1(kBusName);
    const QString path = QString::fromLatin1(kBusPath);
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        switch (requestName(bus)) {
        case Request::Owned:
            return Claim::Owned;
        case Request::Refused:
            return Claim::Refused;
        case Request::Failed:
            continue; // an error or a time-out: asked again
        case Request::Taken:
            break;
        }
        QDBusMessage activate = QDBusMessage::createMethodCall(
            name, path, QString::fromLatin1(kApplicationInterface), QStringLiteral("Activate"));
        activate << QVariantMap();
        const QDBusMessage answer = bus.call(activate, QDBus::Block, kActivateTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return Claim::Activated;
        // No answer: the owner is still starting, or it is ending. Only one
        // that still holds the name keeps this start from claiming it.
        const QDBusReply<bool> held = bus.interface()->isServiceRegistered(name);
        if (held.isValid() && held.value())
            return Claim::Unanswered;
    }
    return Claim::Unanswered;
}

void ApplicationService::claimWhenReleased(QDBusConnection bus) {
    if (owned_ || watcher_)
        return;
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kBusName), bus,
                                       QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        QDBusConnection connection = watcher_->connection();
        if (owned_ || requestName(connection) != Request::Owned)
            return; // another start was quicker: it is the clock now
        watcher_->deleteLater();
        watcher_ = nullptr;
    });
    // Released between the claim and the watch: nothing would tell of it.
    QDBusConnection connection = bus;
    requestName(connection);
    if (owned_) {
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
}

void ApplicationService::Activate(const QVariantMap&) {
    if (onActivate)
        onActivate();
}

void ApplicationService::Open(const QStringList&, const QVariantMap&) {
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("Vemko闹钟 opens no files"));
}

void ApplicationService::ActivateAction(const QString& actionName, const QVariantList&,
                                        const QVariantMap&) {
    sendErrorReply(QDBusError::NotSupported,
                   QStringLiteral("Vemko闹钟 has no action \"%1\"").arg(actionName));
}

} // namespace vmkt

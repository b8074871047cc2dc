#include "ui/qt/app_service.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

namespace vmkt {

ApplicationService::ApplicationService(QObject* parent) : QObject(parent) {}

ApplicationService::Claim ApplicationService::claim(QDBusConnection bus) {
    const QString name = QString::fromLatin1(kBusName);
    const QString path = QString::fromLatin1(kBusPath);
    // The object is there before the name, so that a call that follows the
    // name finds it. Without it the name would answer no later start.
    if (!bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        return Claim::Refused;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::Owned;
    bus.unregisterObject(path);
    if (!reply.isValid())
        return Claim::Refused;

    QDBusMessage activate = QDBusMessage::createMethodCall(
        name, path, QString::fromLatin1(kApplicationInterface), QStringLiteral("Activate"));
    activate << QVariantMap();
    const QDBusMessage answer = bus.call(activate, QDBus::Block, kActivateTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage ? Claim::Activated : Claim::Unanswered;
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

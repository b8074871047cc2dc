// The clock's claim of its name on a private session bus: the interface goes
// on the bus before the name, and without it there is no name either, so
// that no later start waits on a clock that cannot answer it.
#include "tests/linux/test_support.h"
#include "ui/qt/app_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace vmkt {
namespace {

test::PrivateBus* sessionBus = nullptr;

TEST(ApplicationService, WithoutItsInterfaceOnTheBusTheClockClaimsNoName) {
    ASSERT_TRUE(sessionBus->started()) << sessionBus->error();
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    const QString path = QString::fromLatin1(kBusPath);
    const QString name = QString::fromLatin1(kBusName);
    // Something else of the process holds the object path.
    QObject other;
    ASSERT_TRUE(bus.registerObject(path, &other, QDBusConnection::ExportAllSlots));
    ApplicationService service;
    EXPECT_EQ(service.claim(bus), ApplicationService::Claim::Refused);
    EXPECT_FALSE(bus.interface()->isServiceRegistered(name).value());
    // Once the path is free, the same clock claims the name.
    bus.unregisterObject(path);
    EXPECT_EQ(service.claim(bus), ApplicationService::Claim::Owned);
    EXPECT_TRUE(bus.interface()->isServiceRegistered(name).value());
}

} // namespace
} // namespace vmkt

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before the D-Bus library reads the address.
    vmkt::test::PrivateBus session;
    session.exportAs(vmkt::test::PrivateBus::Kind::Session);
    vmkt::sessionBus = &session;
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

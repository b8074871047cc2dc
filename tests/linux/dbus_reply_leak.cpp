// A test program, never part of the product: a D-Bus call whose reply comes
// back to a callback of its own, and a second call still pending when the
// program ends (to invalid.probe.silent, whose owner never answers), as the
// clock may leave one at exit. Run under LeakSanitizer with
// tests/lsan.supp, it shows that the suppressions cover what the D-Bus
// libraries keep at exit but not a leak of the program's own code that a
// reply callback runs: with the argument "plant" the callback leaks a block.
//
//   dbus_reply_leak [plant]   (on the session bus that the environment names)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <cstdio>
#include <cstring>

namespace {

bool plant = false;
// Read back so that the compiler keeps the allocation.
volatile char* planted = nullptr;

class Receiver : public QObject {
    Q_OBJECT
public slots:
    void answered(const QString& id) {
        if (plant) {
            char* block = new char[64];
            std::snprintf(block, 64, "bus %s", qPrintable(id.left(8)));
            planted = block;
            planted = nullptr; // the block is lost here
        }
        std::printf("answered\n");
        std::fflush(stdout);
        // A call that is still pending when the program ends: the owner of
        // invalid.probe.silent never answers.
        QDBusMessage late =
            QDBusMessage::createMethodCall("invalid.probe.silent", "/", "invalid.probe", "Wait");
        QDBusConnection::sessionBus().callWithCallback(late, this, SLOT(ignored()));
        QCoreApplication::exit(0);
    }
    void failed() { QCoreApplication::exit(2); }
    void ignored() {}
};

} // namespace

int main(int argc, char** argv) {
    plant = argc > 1 && std::strcmp(argv[1], "plant") == 0;
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 3;
    }
    Receiver receiver;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
    bus.callWithCallback(call, &receiver, SLOT(answered(QString)), SLOT(failed()));
    return app.exec();
}

#include "dbus_reply_leak.moc"

#include "platform/linux/wake_systemd_linux.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <chrono>
#include <thread>

namespace vmkt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 2000;
// A timer's start job ends at once; this is for a manager under load.
constexpr int kJobTimeoutMs = 3000;

// The argument types of StartTransientUnit: properties a(sv), OnCalendar
// a(ss), ExecStart a(sasb) and the auxiliary units a(sa(sv)).
struct UnitProperty {
    QString name;
    QDBusVariant value;
};
struct TimerSpec {
    QString base;
    QString spec;
};
struct ExecCommand {
    QString path;
    QStringList argv;
    bool ignoreFailure = false;
};
struct AuxUnit {
    QString name;
    QList<UnitProperty> properties;
};

QDBusArgument& operator<<(QDBusArgument& a, const UnitProperty& p) {
    a.beginStructure();
    a << p.name << p.value;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, UnitProperty& p) {
    a.beginStructure();
    a >> p.name >> p.value;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const TimerSpec& t) {
    a.beginStructure();
    a << t.base << t.spec;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, TimerSpec& t) {
    a.beginStructure();
    a >> t.base >> t.spec;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const ExecCommand& c) {
    a.beginStructure();
    a << c.path << c.argv << c.ignoreFailure;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, ExecCommand& c) {
    a.beginStructure();
    a >> c.path >> c.argv >> c.ignoreFailure;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const AuxUnit& u) {
    a.beginStructure();
    a << u.name << u.properties;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, AuxUnit& u) {
    a.beginStructure();
    a >> u.name >> u.properties;
    a.endStructure();
    return a;
}

} // namespace
} // namespace vmkt

Q_DECLARE_METATYPE(vmkt::UnitProperty)
Q_DECLARE_METATYPE(vmkt::TimerSpec)
Q_DECLARE_METATYPE(vmkt::ExecCommand)
Q_DECLARE_METATYPE(vmkt::AuxUnit)

namespace vmkt {

namespace {

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<UnitProperty>();
        qDBusRegisterMetaType<QList<UnitProperty>>();
        qDBusRegisterMetaType<TimerSpec>();
        qDBusRegisterMetaType<QList<TimerSpec>>();
        qDBusRegisterMetaType<ExecCommand>();
        qDBusRegisterMetaType<QList<ExecCommand>>();
        qDBusRegisterMetaType<AuxUnit>();
        qDBusRegisterMetaType<QList<AuxUnit>>();
        return true;
    }();
    (void)registered;
}

UnitProperty property(const char* name, const QVariant& value) {
    return {QString::fromLatin1(name), QDBusVariant(value)};
}

QDBusMessage managerCall(const char* method) {
    return QDBusMessage::createMethodCall(kService, kPath, kManager, QString::fromLatin1(method));
}

QDBusMessage call(const QDBusMessage& message) {
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kCallTimeoutMs);
}

// A property of an object of the manager; an invalid value when it cannot be
// read.
QVariant readProperty(const QString& path, const char* interface, const char* name) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    get << QString::fromLatin1(interface) << QString::fromLatin1(name);
    const QDBusMessage reply = call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString managerVersion() {
    return readProperty(kPath, "org.freedesktop.systemd1.Manager", "Version").toString();
}

} // namespace

int systemdMajorVersion(const QString& version) {
    int major = 0;
    for (const QChar ch : version) {
        if (!ch.isDigit())
            break;
        major = major * 10 + ch.digitValue();
        if (major > 100000)
            return 0;
    }
    return major;
}

QString SystemdTimerProvider::calendarSpec(std::int64_t utcMillis) {
    // Whole seconds, rounded up: the wake-up never comes before the instant.
    const std::int64_t seconds = (utcMillis + 999) / 1000;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" UTC");
}

SystemdTimerProvider::~SystemdTimerProvider() {
    // The end of the program ends its wake-up.
    if (started_)
        clear();
}

bool SystemdTimerProvider::managerThere() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(kService).value();
}

void SystemdTimerProvider::remove(const char* unit) {
    QDBusMessage stop = managerCall("StopUnit");
    stop << QString::fromLatin1(unit) << QStringLiteral("replace");
    call(stop);
    QDBusMessage reset = managerCall("ResetFailedUnit");
    reset << QString::fromLatin1(unit);
    call(reset);
}

QString SystemdTimerProvider::startResult(QString* result) {
    QDBusMessage getUnit = managerCall("GetUnit");
    getUnit << QString::fromLatin1(kTimerUnit);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobTimeoutMs);
    for (;;) {
        const QDBusMessage reply = call(getUnit);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
        // The unit's job, (uo): an id of 0 once no job is pending.
        const QVariant job = readProperty(path, "org.freedesktop.systemd1.Unit", "Job");
        uint jobId = 0;
        if (job.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = job.value<QDBusArgument>();
            QDBusObjectPath jobPath;
            argument.beginStructure();
            argument >> jobId >> jobPath;
            argument.endStructure();
        }
        if (jobId == 0 || std::chrono::steady_clock::now() >= deadline) {
            *result = readProperty(path, "org.freedesktop.systemd1.Timer", "Result").toString();
            return readProperty(path, "org.freedesktop.systemd1.Unit", "ActiveState").toString();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SystemdTimerProvider::set(std::int64_t utcMillis) {
    if (refused_ || !managerThere())
        return false;
    registerTypes();
    // Replaced at every change: the old timer (of this clock or of one that
    // ended without clearing it) goes first.
    remove(kTimerUnit);
    remove(kServiceUnit);
    leftoversCleared_ = true;

    QList<UnitProperty> timer{
        property("Description", QStringLiteral("Vemko闹钟: wake the machine for the alarm")),
        // Realtime: a monotonic timer would not count the time asleep.
        property("TimersCalendar", QVariant::fromValue(QList<TimerSpec>{
                                       {QStringLiteral("OnCalendar"), calendarSpec(utcMillis)}})),
        property("WakeSystem", true),
        // The default of a minute would let the wake-up come up to a minute
        // late.
        property("AccuracyUSec", QVariant::fromValue(qulonglong{1000000})),
        property("RemainAfterElapse", false),
    };
    QList<AuxUnit> aux{
        {QString::fromLatin1(kServiceUnit),
         {property("Description", QStringLiteral("Vemko闹钟: the machine is awake")),
          property("ExecStart",
                   QVariant::fromValue(QList<ExecCommand>{
                       {QStringLiteral("/bin/true"), {QStringLiteral("/bin/true")}, false}}))}},
    };
    QDBusMessage start = managerCall("StartTransientUnit");
    start << QString::fromLatin1(kTimerUnit) << QStringLiteral("replace")
          << QVariant::fromValue(timer) << QVariant::fromValue(aux);
    QDBusMessage reply = call(start);
    // A stopped unit is unloaded a moment later: until then its name is
    // taken.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobTimeoutMs);
    while (reply.type() == QDBusMessage::ErrorMessage &&
           reply.errorName() == QStringLiteral("org.freedesktop.systemd1.UnitExists") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply = call(start);
    }
    if (reply.type() != QDBusMessage::ReplyMessage) {
        refusal_ = reply.errorMessage().toStdString();
        return false;
    }
    started_ = true;
    QString result;
    const QString state = startResult(&result);
    if (state == QStringLiteral("active"))
        return true;
    // systemd before 254 fails a waking timer of a user manager ("resources"):
    // it will for the whole run. No failed unit is left behind.
    refused_ = true;
    refusal_ = QStringLiteral("%1 %2").arg(state, result).trimmed().toStdString();
    clear();
    return false;
}

void SystemdTimerProvider::clear() {
    // The first time in a run, a timer that an earlier clock left goes too.
    if (!started_ && leftoversCleared_)
        return;
    leftoversCleared_ = true;
    if (!managerThere())
        return;
    remove(kTimerUnit);
    remove(kServiceUnit);
    started_ = false;
}

WakeCheck SystemdTimerProvider::check() {
    if (!managerThere())
        return {false, "not there, no systemd user manager on the session bus"};
    const QString version = managerVersion();
    const int major = systemdMajorVersion(version);
    SystemdTimerProvider trial;
    const bool set = trial.set(QDateTime::currentMSecsSinceEpoch() + 86400000);
    trial.clear();
    const std::string named =
        "systemd " + (major > 0 ? std::to_string(major) : "(version unknown)");
    if (set)
        return {true, "can wake the machine, " + named};
    if (major > 0 && major < 254)
        return {false, "refused, " + named + " (254 or later wakes the machine)"};
    return {false, "refused, " + named + (trial.refusal_.empty() ? "" : ": " + trial.refusal_)};
}

} // namespace vmkt

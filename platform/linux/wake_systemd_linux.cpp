#include "platform/linux/wake_systemd_linux.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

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
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" UTC");
}

namespace {

// The units of the providers of this process: the first "vmkt-wake-PID", a
// further one (the trial of --check-wake, a test's second clock)
// "vmkt-wake-PID-N".
QString unitBase() {
    static std::atomic<int> made{0};
    const int n = made++;
    QString base = QStringLiteral("vmkt-wake-%1").arg(getpid());
    if (n > 0)
        base += QStringLiteral("-%1").arg(n);
    return base;
}

bool isReply(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

SystemdTimerProvider::SystemdTimerProvider() {
    const QString base = unitBase();
    timer_ = base + QStringLiteral(".timer");
    service_ = base + QStringLiteral(".service");
    clock_ = base + QStringLiteral("-clock.service");
}

SystemdTimerProvider::~SystemdTimerProvider() {
    // The end of the program ends its wake-up (and were it not cleared, the
    // end of the clock's service would end it a moment later).
    clear();
}

bool SystemdTimerProvider::managerThere() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(kService).value();
}

void SystemdTimerProvider::remove(const QString& unit) {
    QDBusMessage stop = managerCall("StopUnit");
    stop << unit << QStringLiteral("replace");
    call(stop);
    QDBusMessage reset = managerCall("ResetFailedUnit");
    reset << unit;
    call(reset);
}

bool SystemdTimerProvider::startClockUnit() {
    if (lifeline_ >= 0)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        refusal_ = "the session bus passes no file descriptors";
        return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        refusal_ = "no pipe for the clock's service";
        return false;
    }
    // cat reads the pipe until its end, which comes when this process ends
    // (or clears): the manager then stops what is bound to the service.
    QList<UnitProperty> service{
        property("Description", QStringLiteral("Vemko闹钟: the clock is running")),
        property("ExecStart",
                 QVariant::fromValue(QList<ExecCommand>{
                     {QStringLiteral("/bin/cat"), {QStringLiteral("/bin/cat")}, false}})),
        property("StandardInputFileDescriptor",
                 QVariant::fromValue(QDBusUnixFileDescriptor(ends[0]))),
    };
    close(ends[0]); // the message holds its own copy
    QDBusMessage start = managerCall("StartTransientUnit");
    start << clock_ << QStringLiteral("replace") << QVariant::fromValue(service)
          << QVariant::fromValue(QList<AuxUnit>{});
    QDBusMessage reply = call(start);
    // After a clear the service's name stays taken while cat ends (tens of
    // milliseconds on systemd 257): an alarm stopped and started again at
    // once waits for it rather than losing this path.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobTimeoutMs);
    while (reply.type() == QDBusMessage::ErrorMessage &&
           reply.errorName() == QStringLiteral("org.freedesktop.systemd1.UnitExists") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply = call(start);
    }
    if (!isReply(reply)) {
        // A service that the manager starts later reads the end of its
        // input at once, and ends.
        close(ends[1]);
        refusal_ = reply.errorMessage().toStdString();
        return false;
    }
    lifeline_ = ends[1];
    return true;
}

QString SystemdTimerProvider::startResult(QString* result) {
    QDBusMessage getUnit = managerCall("GetUnit");
    getUnit << timer_;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobTimeoutMs);
    for (;;) {
        const QDBusMessage reply = call(getUnit);
        if (!isReply(reply) || reply.arguments().isEmpty())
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
    // Replaced at every change: this clock's old timer goes first.
    if (started_) {
        remove(timer_);
        remove(service_);
        started_ = false;
    }
    if (!startClockUnit()) {
        clear();
        return false;
    }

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
        // Stopped with the clock's service, which ends with the clock.
        property("BindsTo", QStringList{clock_}),
        property("After", QStringList{clock_}),
    };
    QList<AuxUnit> aux{
        {service_,
         {property("Description", QStringLiteral("Vemko闹钟: the machine is awake")),
          property("ExecStart",
                   QVariant::fromValue(QList<ExecCommand>{
                       {QStringLiteral("/bin/true"), {QStringLiteral("/bin/true")}, false}}))}},
    };
    QDBusMessage start = managerCall("StartTransientUnit");
    start << timer_ << QStringLiteral("replace") << QVariant::fromValue(timer)
          << QVariant::fromValue(aux);
    // From here the manager may hold the timer, even when it does not answer
    // in time: a manager under load creates it later, and a clear stops it.
    started_ = true;
    QDBusMessage reply = call(start);
    // A stopped unit is unloaded a moment later: until then its name is
    // taken.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobTimeoutMs);
    const QString exists = QStringLiteral("org.freedesktop.systemd1.UnitExists");
    while (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == exists &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply = call(start);
    }
    if (!isReply(reply)) {
        // A unit of that name that stays is not one this call made.
        if (reply.errorName() == exists)
            started_ = false;
        refusal_ = reply.errorMessage().toStdString();
        clear();
        return false;
    }
    QString result;
    const QString state = startResult(&result);
    if (state == QStringLiteral("active"))
        return true;
    // systemd before 254 fails a waking timer of a user manager ("resources"),
    // and so does a later one on a machine without a real-time clock:
    // it will for the whole run. A timer whose job is still pending (a
    // manager under load) is a refusal of this wake-up only. No unit is left
    // behind either way.
    if (state == QStringLiteral("failed"))
        refused_ = true;
    refusal_ = QStringLiteral("%1 %2").arg(state, result).trimmed().toStdString();
    clear();
    return false;
}

void SystemdTimerProvider::clear() {
    if (!started_ && lifeline_ < 0)
        return;
    const bool there = managerThere();
    if (started_ && there) {
        remove(timer_);
        remove(service_);
    }
    started_ = false;
    if (lifeline_ >= 0) {
        // Its input ended, the clock's service ends by itself; the stop
        // makes it so before this returns.
        close(lifeline_);
        lifeline_ = -1;
        if (there)
            remove(clock_);
    }
}

void SystemdTimerProvider::clearLeftovers() {
    if (!managerThere())
        return;
    registerTypes();
    QDBusMessage list = managerCall("ListUnitsByPatterns");
    list << QStringList{} << QStringList{QStringLiteral("vmkt-wake-*")};
    const QDBusMessage reply = call(list);
    if (!isReply(reply) || reply.arguments().isEmpty())
        return;
    // a(ssssssouso): the name, its description, load, active and sub state,
    // and more that is not needed here.
    QMap<QString, QString> states;
    const QDBusArgument listed = reply.arguments().first().value<QDBusArgument>();
    listed.beginArray();
    while (!listed.atEnd()) {
        QString unit, description, load, active, sub, following, jobType;
        QDBusObjectPath path, jobPath;
        uint jobId = 0;
        listed.beginStructure();
        listed >> unit >> description >> load >> active >> sub >> following >> path >> jobId >>
            jobType >> jobPath;
        listed.endStructure();
        states.insert(unit, active);
    }
    listed.endArray();
    const QString suffix = QStringLiteral(".timer");
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (!it.key().endsWith(suffix) || it.key() == timer_)
            continue;
        const QString base = it.key().chopped(suffix.size());
        const QString clock = base + QStringLiteral("-clock.service");
        const QString clockState = states.value(clock);
        if (clockState == QStringLiteral("active") || clockState == QStringLiteral("activating") ||
            clockState == QStringLiteral("reloading"))
            continue; // a living clock's
        remove(it.key());
        remove(base + QStringLiteral(".service"));
        if (states.contains(clock))
            remove(clock);
    }
}

WakeCheck SystemdTimerProvider::check() {
    if (!managerThere())
        return {false, "not there, no systemd user manager on the session bus"};
    const QString version = managerVersion();
    const int major = systemdMajorVersion(version);
    // A trial of units of its own: never the running clock's.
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

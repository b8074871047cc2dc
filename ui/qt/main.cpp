// The desktop program: the clock's window model shown with Qt, on the Linux
// services (PulseAudio sound, settings files, power through logind).
#include "app/program.h"
#include "platform/linux/timers_linux.h"
#include "ui/qt/app_service.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/session_end.h"
#include "ui/qt/view.h"

#include "platform/linux/bus_check_linux.h"
#include "platform/linux/registry_linux.h"
#include "platform/linux/sound_pulse.h"
#include "platform/linux/system_linux.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QSessionManager>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// The options that Qt itself reads from the command line (QGuiApplication,
// QApplication and the xcb platform). They are accepted here and left in the
// arguments for Qt; a session manager restarts the program with -session.
struct QtOption {
    const char* name;
    const char* valueName; // nullptr for a switch
};
constexpr QtOption kQtOptions[] = {
    {"platform", "name"},
    {"platformpluginpath", "path"},
    {"platformtheme", "name"},
    {"plugin", "name"},
    {"qwindowgeometry", "geometry"},
    {"qwindowicon", "icon"},
    {"qwindowtitle", "title"},
    {"reverse", nullptr},
    {"session", "id"},
    {"display", "display"},
    {"geometry", "geometry"},
    {"title", "title"},
    {"icon", "icon"},
    {"name", "name"},
    {"style", "style"},
    {"stylesheet", "file"},
    {"widgetcount", nullptr},
};

// Tries each way of waking the machine in the order the clock does, leaving
// no wake-up behind, and says what it found.
int checkWakePaths(int argc, char** argv) {
    if (vmkt::sessionBusSilent(250))
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    QCoreApplication app(argc, argv);
    const auto providers =
        vmkt::defaultWakeProviders(vmkt::wakeHelperPath(vmkt::LinuxSystem().programPath()));
    std::string using_;
    for (const auto& provider : providers) {
        const vmkt::WakeCheck check = provider->check();
        std::printf("%s: %s\n", provider->name().c_str(), check.detail.c_str());
        if (check.canWake && using_.empty())
            using_ = provider->name();
    }
    if (using_.empty()) {
        std::printf("the clock would use: none, nothing can wake this machine for an alarm\n");
        return 1;
    }
    std::printf("the clock would use: %s\n", using_.c_str());
    return 0;
}

// Reads the command line before anything needs a display. Gives the exit
// code when the program is to end at once: 0 after --help or --version, 2
// after an unknown option or an argument, which the clock does not take.
std::optional<int> readCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // Qt's own options are words after a single dash (-display, -session).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Vemko闹钟: a small alarm clock on a strip at the top of the screen."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption checkWake(
        QStringLiteral("check-wake"),
        QStringLiteral("Show which ways of waking the sleeping machine for a 指定 alarm this "
                       "system offers, one line each (kernel alarm timer, systemd user timer, "
                       "vmkt-wake helper, KDE power daemon), and which the clock would use; "
                       "exit 0 when one can wake it, 1 when none can."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(checkWake);
    for (const QtOption& o : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(o.name), QString(),
                                  o.valueName ? QString::fromLatin1(o.valueName) : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QString error;
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "vmkt: %s\n", qPrintable(error));
        return 2;
    }
    if (parser.isSet(help)) {
        // The usage line names the program by the first argument of the
        // running application; an application that needs no display gives
        // it the program's name rather than the path it was started by.
        int helpArgc = 1;
        char name[] = "vmkt";
        char* helpArgv[] = {name, nullptr};
        QCoreApplication app(helpArgc, helpArgv);
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("vmkt %s\n", VMKT_VERSION);
        return 0;
    }
    if (parser.isSet(checkWake))
        return checkWakePaths(argc, argv);
    return std::nullopt;
}

bool isSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Whether the program can reach a display; says why not on stderr.
bool findDisplay() {
    if (isSet("QT_QPA_PLATFORM"))
        return true; // the user chose the platform
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        std::fputs("vmkt: no display found; run it on a desktop, or under xvfb-run\n", stderr);
        return false;
    }
    // The strip needs what only X11 gives it (a place of its own choosing,
    // always on top, out of the taskbar), so a Wayland session runs it
    // through XWayland.
    if (isSet("WAYLAND_DISPLAY") && !isSet("DISPLAY")) {
        std::fputs("vmkt: this Wayland session has no X11 (XWayland) display; "
                   "run it on an X11 desktop, or under xvfb-run\n",
                   stderr);
        return false;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (!ok)
        std::fprintf(stderr, "vmkt: cannot open display %s\n", std::getenv("DISPLAY"));
    return ok;
}

QIcon programIcon() {
    // Read as images: a pixmap read from a file is also put into Qt's shared
    // pixmap cache, whose trimming would wake the idle clock.
    QList<QPixmap> sizes;
    for (int size : {16, 32, 48, 64, 128, 256})
        sizes.append(QPixmap::fromImage(QImage(QStringLiteral(":/icons/vmkt-%1.png").arg(size))));
    return vmkt::iconOfPixmaps(sizes);
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> exitCode = readCommandLine(argc, argv))
        return *exitCode;
    if (!findDisplay())
        return 1;
    // The strip's repaints are a few kilobytes. Through shared memory each
    // one would first wait for the X server to finish with the last (a round
    // trip of a few milliseconds between a tick and the time shown); sent
    // over the socket they cost less and show at once. The user's choice
    // stands.
    if (!isSet("QT_XCB_NO_MITSHM"))
        setenv("QT_XCB_NO_MITSHM", "1", 1);
    // A session bus that takes connections but never answers (a stopped or
    // hung daemon) would hold each connection to it for 25 s, Qt's own for
    // the tray icon and for accessibility among them: the clock then runs
    // without the bus, on its own.
    if (vmkt::sessionBusSilent(250)) {
        std::fputs("vmkt: the session bus does not answer; running without it\n", stderr);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vmkt"));
    // The desktop file is named by the name on the session bus.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(vmkt::kBusName));
    // Hiding the strip closes no program; only destroying the window does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());

    vmkt::installQtTranslations();

    // One clock per session: a later start shows the running clock's strip
    // and ends. Without a session bus each start runs on its own.
    vmkt::ApplicationService service;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        switch (service.claim(session)) {
        case vmkt::ApplicationService::Claim::Activated:
            return 0;
        case vmkt::ApplicationService::Claim::Unanswered:
            std::fputs("vmkt: the running clock does not answer; this one runs as well and "
                       "takes over when it ends\n",
                       stderr);
            service.claimWhenReleased(session);
            break;
        case vmkt::ApplicationService::Claim::Owned:
        case vmkt::ApplicationService::Claim::Refused:
            break;
        }
    }

    vmkt::PulseSoundOutput sound;
    vmkt::LinuxRegistry registry;
    vmkt::LinuxSystem system;
    vmkt::QtClock clock;
    vmkt::QtTimers timers;
    vmkt::QtView view(sound);
    vmkt::Platform platform{clock, timers, view, sound, registry, system};
    vmkt::Program program(platform);

    // Activate does what the tray menu's 显示界面 does.
    service.onActivate = [&] {
        program.显示界面.userSelect();
        view.settle();
    };
    if (session.isConnected())
        view.setNotificationBus(session);

    timers.onTick = [&](vmkt::TimerId id) {
        program.tick(id);
        view.settle();
    };
    // A resume compares an armed 指定 alarm with the clock at once.
    system.waker().onResumed = [&] {
        program.窗口.systemResumed();
        view.settle();
    };
    system.waker().watchResume();
    // What clocks that are gone left behind; a running clock's wake-up (one
    // that did not answer this start) stays.
    QTimer::singleShot(0, &system.waker(), [&] { system.waker().clearLeftovers(); });
    view.onEnded = [] {
        QCoreApplication::exit(0);
    };

    view.attach(program);
    // The session's end: the manager's question, its "die", and SIGTERM at
    // logout.
    vmkt::SessionEnd sessionEnd(view);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &sessionEnd,
                     [&sessionEnd](QSessionManager& manager) { sessionEnd.commitData(manager); });
    if (!sessionEnd.watchTermination())
        std::fputs("vmkt: SIGTERM cannot be watched; at a logout the clock ends without "
                   "clearing its wake-up\n",
                   stderr);

    program.start();
    view.settle();
    if (program.destroyed())
        return 0;
    return QApplication::exec();
}

// The input trace: a filter of the application's events and a listener of the
// tray icon that only write down what arrives; they change nothing.
#include "ui/qt/input_trace.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

namespace vmkt {

namespace {

class InputTrace : public QObject {
public:
    InputTrace(const QString& path, QWidget& strip, QSystemTrayIcon& tray, QObject* parent)
        : QObject(parent), file_(path), strip_(strip) {
        file_.open(QIODevice::WriteOnly | QIODevice::Append);
        // Before the program's own handler: the line is there before the effect.
        connect(&tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    static const char* const kReasons[] = {"Unknown", "Context", "DoubleClick",
                                                           "Trigger", "MiddleClick"};
                    const auto i = static_cast<std::size_t>(reason);
                    write(QStringLiteral("tray ") + (i < 5 ? kReasons[i] : "Unknown"));
                });
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The strip's window gets each press and release once, before the
        // widget under the pointer; a key goes to the open menu whichever of
        // the program's windows the X server gave it to.
        if (event->type() == QEvent::MouseButtonRelease && watched == strip_.windowHandle() &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            write(QStringLiteral("strip right release"));
        else if (event->type() == QEvent::KeyPress && qobject_cast<QMenu*>(watched) &&
                 watched == QApplication::activePopupWidget())
            write(QStringLiteral("menu key ") +
                  QKeySequence(static_cast<QKeyEvent*>(event)->key()).toString());
        return false;
    }

private:
    void write(const QString& line) {
        file_.write((line + QLatin1Char('\n')).toUtf8());
        file_.flush();
    }

    QFile file_;
    QWidget& strip_;
};

} // namespace

void installInputTrace(QWidget& strip, QSystemTrayIcon& tray, QObject& owner) {
    if (const QString path = qEnvironmentVariable("VMKT_INPUT_TRACE"); !path.isEmpty())
        new InputTrace(path, strip, tray, &owner);
}

} // namespace vmkt

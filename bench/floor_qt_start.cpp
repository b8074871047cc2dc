// The floor of the Qt program's start: the least Qt Widgets program a person
// would take for the strip, started and shown. The same frameless, always on
// top 333×22 window with the program's icon, the same controls in the same
// places (the mode and sound combo boxes with their items, the three time
// fields without a frame, the label behind them, the frame round the start
// button, the three flat buttons with their tooltips, bold where the strip's
// are), in the same colours, and the tray icon with its tooltip; nothing
// else: no settings, no sound, no bus, no timers. From its start to its
// window mapped is what showing this strip costs in Qt; whatever the program
// takes beyond it is its own. The armed and ringing floor (floor_qt.cpp)
// stays the one label it needs, so that this one costs those figures nothing.
//
//   vmkt-bench-floor-qt-start [X Y]   (default 0 100)
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdlib>

namespace {

QColor face() {
    return QApplication::palette().color(QPalette::Button);
}

// A flat button: its caption on the face colour, with a tooltip, as the
// strip's buttons are drawn.
class Flat : public QAbstractButton {
public:
    Flat(const QString& caption, const QString& tip, QColor ink, int boldPixels, QWidget* parent)
        : QAbstractButton(parent), ink_(ink) {
        setText(caption);
        setToolTip(tip);
        setAttribute(Qt::WA_Hover);
        if (boldPixels > 0) {
            QFont font = QApplication::font();
            font.setBold(true);
            font.setPixelSize(boldPixels);
            setFont(font);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), face());
        painter.setFont(font());
        painter.setPen(ink_);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor ink_;
};

QLineEdit* field(const QString& text, int x, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, face());
    p.setColor(QPalette::Text, Qt::black);
    edit->setPalette(p);
    edit->setGeometry(x, 2, 20, 18);
    return edit;
}

QComboBox* combo(const QStringList& items, int x, int w, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setMaxVisibleItems(static_cast<int>(items.size()));
    box->setGeometry(x, 1, w, 20);
    return box;
}

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vmkt-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int main(int argc, char** argv) {
    // The same way of sending repaints as the Qt program (over the socket).
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget strip(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    strip.setWindowTitle(QStringLiteral("vmkt-bench-floor-qt-start"));
    strip.setAttribute(Qt::WA_AlwaysShowToolTips);
    strip.setFixedSize(333, 22);
    combo({QStringLiteral("倒计"), QStringLiteral("指定"), QStringLiteral("整点")}, 1, 46, &strip);
    auto* label = new QLabel(QStringLiteral("     时    分    秒"), &strip);
    label->setGeometry(52, 1, 128, 20);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, face());
    p.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(p);
    field(QStringLiteral("0"), 62, &strip);
    field(QStringLiteral("30"), 98, &strip);
    field(QStringLiteral("0"), 134, &strip);
    combo({QStringLiteral("Vemko叫"), QStringLiteral("布谷鸟"), QStringLiteral("风铃响"),
           QStringLiteral("------"), QStringLiteral("关机"), QStringLiteral("休眠"),
           QStringLiteral("关屏")},
          184, 59, &strip);
    auto* frame = new QFrame(&strip);
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(249, 1, 34, 20);
    const QColor orange(255, 128, 0);
    (new Flat(QStringLiteral("开始"), QStringLiteral("启动计时"), orange, 0, &strip))
        ->setGeometry(250, 2, 32, 18);
    (new Flat(QStringLiteral("-"), QStringLiteral("隐藏到托盘"), Qt::black, 19, &strip))
        ->setGeometry(291, 2, 20, 20);
    (new Flat(QStringLiteral("×"), QStringLiteral("关闭软件"), Qt::black, 17, &strip))
        ->setGeometry(309, 2, 20, 20);

    QSystemTrayIcon tray(QApplication::windowIcon());
    tray.setToolTip(QStringLiteral("Vemko闹钟\n双击 显示/隐藏"));
    tray.show();

    strip.move(argc > 2 ? std::atoi(argv[1]) : 0, argc > 2 ? std::atoi(argv[2]) : 100);
    strip.show();
    return QApplication::exec();
}

// The Qt view of the window model, on Qt's offscreen platform: what the model
// writes shows at once, what the user does becomes the model's events, and
// the boxes, the menu and the timers behave as the handlers expect.
// moc reads this file for the test class; the core's headers, whose names
// it cannot read, stay out of its way.
#ifndef Q_MOC_RUN
#include "app/program.h"
#include "platform/headless/platform_headless.h"
#include "tests/linux/test_support.h"
#include "ui/qt/input_box.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/session_end.h"
#include "ui/qt/view.h"
#include "ui/qt/widgets.h"
#endif

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace vmkt;

namespace {

// One program on the headless world's clock, timers, settings and sound,
// shown by the Qt view.
struct Rig {
    HeadlessPlatform world;
    QtView view{world.sound()};
    Platform platform{world, world, view, world.sound(), world.registry(), world};
    Program program{platform};
    bool ended = false;
    // Whether the desktop has a notification area.
    bool tray = true;

    Rig() {
        view.onEnded = [this] {
            ended = true;
        };
        view.trayAvailable = [this] {
            return tray;
        };
        view.attach(program);
        program.start();
        view.settle();
    }
    template <class W> W* widget(const Control& c) { return dynamic_cast<W*>(view.widget(c)); }
    std::optional<std::string> stored(const char* path) {
        const auto [key, name] = splitSettingPath(path);
        return world.registry().storedText(RegRoot::CurrentUser, key, name);
    }
};

// Runs `act` on the first widget `find` gives, polling the event loop that
// a modal box or menu runs. Gives up after about two seconds and closes
// whatever is modal, so that a missing box fails the test instead of hanging.
// `finished` is set once it has acted or given up.
void whenOpen(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
              bool* found = nullptr, int tries = 200, bool* finished = nullptr) {
    QTimer::singleShot(10, [=] {
        if (QWidget* w = find()) {
            if (found)
                *found = true;
            act(w);
        } else if (tries > 0) {
            return whenOpen(find, act, found, tries - 1, finished);
        } else if (QWidget* stuck = QApplication::activeModalWidget()) {
            stuck->close();
        } else if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        if (finished)
            *finished = true;
    });
}

template <class W> std::function<QWidget*()> modal() {
    return [] {
        return dynamic_cast<W*>(QApplication::activeModalWidget());
    };
}

std::function<QWidget*()> popupMenu() {
    return [] {
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
}

QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Columns of `area` in which some pixel differs from the face colour: the
// horizontal extent of what is drawn there.
int inkWidth(const QImage& image, QRect area) {
    const QRgb face = faceColour().rgb();
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (image.pixel(x, y) != face) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// Which of the candidate colours the ink of the image was drawn in: text is
// blended with the face colour at its edges, so the pixel that stands out
// most from the face is matched to the nearest blend towards each candidate.
QColor inkColour(const QImage& image, const QList<QColor>& candidates) {
    const QColor face = faceColour();
    auto distance = [](double r, double g, double b) {
        return std::sqrt(r * r + g * g + b * b);
    };
    QColor strongest = face;
    double most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double d =
                distance(c.red() - face.red(), c.green() - face.green(), c.blue() - face.blue());
            if (d > most) {
                most = d;
                strongest = c;
            }
        }
    QColor best;
    double bestMiss = 1e9;
    for (const QColor& target : candidates) {
        // Distance from the strongest pixel to the segment face -> target.
        const double dr = target.red() - face.red(), dg = target.green() - face.green(),
                     db = target.blue() - face.blue();
        const double pr = strongest.red() - face.red(), pg = strongest.green() - face.green(),
                     pb = strongest.blue() - face.blue();
        const double len2 = dr * dr + dg * dg + db * db;
        const double t = std::clamp((pr * dr + pg * dg + pb * db) / len2, 0.0, 1.0);
        const double miss = distance(pr - t * dr, pg - t * dg, pb - t * db);
        if (miss < bestMiss) {
            bestMiss = miss;
            best = target;
        }
    }
    return best;
}

} // namespace

// A notification server of the test's own, on the same connection as the
// view's: Qt hands a call to a service of its own connection to the slot at
// once, so each slot runs at the instant the view makes the call.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    bool actions = true;
    // Told of each call as it is made.
    std::function<void(const QString& method)> onCall;
    // The actions of each notification shown.
    QStringList shown;

public slots:
    QStringList GetCapabilities() {
        onCall(QStringLiteral("GetCapabilities"));
        return actions ? QStringList{"body", "actions"} : QStringList{"body"};
    }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&,
                const QStringList& buttons, const QVariantMap&, int) {
        onCall(QStringLiteral("Notify"));
        shown << buttons.join(',');
        return uint(shown.size());
    }
    void CloseNotification(uint) {}
};

class TestView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void controlsStandWhereTheModelPlacesThem();
    void propertyWritesShowAtOnce();
    void aMovedStripIsTheWindowsPlace();
    void selectionWritesAreNotUserChoices();
    void typingIsFilteredPastingIsNot();
    void fieldDoubleClick();
    void comboPickRaisesTheEventEvenForTheSameItem();
    void comboItemsShowWhole();
    void theProgramIconKeepsItsOwnPixmaps();
    void buttonClickPlaysTheClickThenRunsTheHandler();
    void buttonStateColours_data();
    void buttonStateColours();
    void smallButtonsBoldAndListItemsTaller();
    void textsShowLiterally_data();
    void textsShowLiterally();
    void labelLayoutFollowsTheFieldsOverIt();
    void tooltipsAreLiteralAndNarrow_data();
    void tooltipsAreLiteralAndNarrow();
    void menuIsBuiltFromTheModel();
    void theTrayTipNamesTheClickThatToggles();
    void theAlarmsBalloonIsMadeAfterTheFiringReturned();
    void theSnoozeCountFitsTheStatusLabel();
    void chosenMenuItemRunsAfterTheMenuClosed();
    void messageBoxes_data();
    void messageBoxes();
    void inputBox();
    void closeRequests();
    void destructionWaitsForTheModalBox();
    void hiddenWithoutANotificationAreaIsIconified();
    void statusNotifierHostGetsTheMenuAndActivations();
    void theIconShowsAStripTheWindowManagerIconified_data();
    void theIconShowsAStripTheWindowManagerIconified();
    void sessionManagerQuestions_data();
    void sessionManagerQuestions();
    void theSessionsRealEndEndsTheProgram();
};

void TestView::controlsStandWhereTheModelPlacesThem() {
    Rig rig;
    int shown = 0;
    for (Control* c : rig.program.controls()) {
        QWidget* w = rig.view.widget(*c);
        if (!w)
            continue;
        const Rect r = c->place();
        QCOMPARE(w->geometry(), QRect(r.x, r.y, r.w, r.h));
        QCOMPARE(w->parentWidget(), rig.view.bar());
        ++shown;
    }
    QCOMPARE(shown, 12); // every control of the strip but the timers and the icon
    QCOMPARE(rig.view.bar()->geometry(), QRect(rig.view.screenWidth() - 473, 0, 333, 22));
    QVERIFY(rig.view.bar()->isVisible());
}

void TestView::propertyWritesShowAtOnce() {
    Rig rig;
    Program& p = rig.program;
    auto* hour = rig.widget<QLineEdit>(p.时1);
    auto* status = rig.widget<QLabel>(p.标签2);
    auto* mode = rig.widget<QComboBox>(p.组合框1);
    QVERIFY(hour && status && mode);

    p.时1.setText("12");
    QCOMPARE(hour->text(), QString("12"));
    p.时1.setColour(kRed);
    QCOMPARE(hour->palette().color(QPalette::Text), QColor(255, 0, 0));
    p.时1.setColour(0x00804020); // COLORREF: blue 0x80, green 0x40, red 0x20
    QCOMPARE(hour->palette().color(QPalette::Text), QColor(0x20, 0x40, 0x80));
    p.时1.setVisible(false);
    QVERIFY(!hour->isVisible());

    QVERIFY(!status->isVisible());
    QCOMPARE(status->text(), QString("提示：闹钟准备就绪！"));
    p.标签2.setVisible(true);
    p.标签2.setCaption("剩余：0小时0分2秒");
    p.标签2.setColour(kRed);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QString("剩余：0小时0分2秒"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    p.组合框1.setDisabled(true);
    QVERIFY(!mode->isEnabled());
    p.组合框1.setDisabled(false);
    QVERIFY(mode->isEnabled());

    p.窗口.setLeft(10);
    p.窗口.setTop(5);
    QCOMPARE(rig.view.bar()->pos(), QPoint(10, 5));
    p.窗口.setVisible(false);
    QVERIFY(!rig.view.bar()->isVisible());
    p.窗口.setVisible(true);
    QVERIFY(rig.view.bar()->isVisible());
    QCOMPARE(rig.view.bar()->pos(), QPoint(10, 5));
}

void TestView::aMovedStripIsTheWindowsPlace() {
    // Dragged by the user or placed by the window manager: the model learns
    // where the strip stands, and showing it again leaves it there.
    Rig rig;
    Window& w = rig.program.窗口;
    rig.view.bar()->move(100, 7);
    QTRY_COMPARE(w.left(), 100);
    QCOMPARE(w.top(), 7);
    w.setVisible(false);
    w.setVisible(true);
    QCOMPARE(rig.view.bar()->pos(), QPoint(100, 7));
    QCOMPARE(w.width(), 333);
    QCOMPARE(w.height(), 22);
}

void TestView::selectionWritesAreNotUserChoices() {
    Rig rig;
    Program& p = rig.program;
    auto* mode = rig.widget<QComboBox>(p.组合框1);
    const int writes = rig.world.registry().writes();
    for (const auto& [written, shown] :
         std::initializer_list<std::pair<int, int>>{{2, 2}, {99, 2}, {-5, -1}, {1, 1}}) {
        p.组合框1.setSelection(written);
        QCOMPARE(mode->currentIndex(), shown);
    }
    QVERIFY(mode->currentText().isEmpty() == false);
    rig.view.settle();
    QVERIFY(!p.hasQueued());
    // No mode handler ran: nothing was stored.
    QCOMPARE(rig.world.registry().writes(), writes);
    QCOMPARE(p.分1.text(), std::string("30"));
}

void TestView::typingIsFilteredPastingIsNot() {
    Rig rig;
    Program& p = rig.program;
    auto* sec = rig.widget<QLineEdit>(p.秒1);
    sec->selectAll();
    QTest::keyClicks(sec, "a1-b2 x");
    QCOMPARE(p.秒1.text(), std::string("1-2"));
    QCOMPARE(sec->text(), QString("1-2"));

    // The fields' own handler turns "00" into "0" while the user types.
    sec->selectAll();
    QTest::keyClicks(sec, "00");
    QCOMPARE(p.秒1.text(), std::string("0"));
    QCOMPARE(sec->text(), QString("0"));

    QGuiApplication::clipboard()->setText("x9 y");
    sec->selectAll();
    QTest::keyClick(sec, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(p.秒1.text(), std::string("x9 y"));

    QTest::keyClick(sec, Qt::Key_Backspace);
    QCOMPARE(p.秒1.text(), std::string("x9 "));
}

void TestView::fieldDoubleClick() {
    Rig rig;
    Program& p = rig.program;
    auto* minute = rig.widget<QLineEdit>(p.分1);
    QCOMPARE(minute->text(), QString("30"));
    QTest::mouseDClick(minute, Qt::LeftButton);
    QCOMPARE(p.分1.text(), std::string("0"));
    QCOMPARE(minute->text(), QString("0"));
}

void TestView::comboPickRaisesTheEventEvenForTheSameItem() {
    Rig rig;
    Program& p = rig.program;
    auto* mode = rig.widget<QComboBox>(p.组合框1);
    auto pick = [&](int steps) {
        mode->showPopup();
        QAbstractItemView* list = mode->view();
        QTRY_VERIFY(list->isVisible());
        // The list drops below the box.
        QCOMPARE(list->window()->geometry().top(),
                 mode->mapToGlobal(QPoint(0, mode->height())).y());
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    };

    pick(2);
    QCOMPARE(p.组合框1.selection(), 2);
    // The mode handler ran: the presets of 整点, and the mode stored.
    QCOMPARE(p.分1.text(), std::string("0"));
    QCOMPARE(rig.stored(k默认功能), std::optional<std::string>("2"));

    p.分1.setText("7");
    pick(0);
    QCOMPARE(p.分1.text(), std::string("0"));
}

// Every item of both lists is written whole in the closed box: one wider
// than the field ("Vemko叫" in most faces) is narrowed, a short one keeps the
// box's own font.
void TestView::comboItemsShowWhole() {
    Rig rig;
    Program& p = rig.program;
    for (const ComboBox* model : {&p.组合框1, &p.组合框声音}) {
        auto* box = rig.widget<DropList>(*model);
        QVERIFY(box);
        QVERIFY(box->textField().width() > 0);
        for (int i = 0; i < box->count(); ++i) {
            const QString item = box->itemText(i);
            const QFont f = box->fittingFont(item);
            QVERIFY2(QFontMetrics(f).horizontalAdvance(item) <= box->textField().width(),
                     qPrintable(item));
            if (QFontMetrics(box->font()).horizontalAdvance(item) <= box->textField().width())
                QCOMPARE(f, box->font());
        }
    }
    // A text no face can fit is not squeezed past reading: it stays cut.
    auto* sound = rig.widget<DropList>(p.组合框声音);
    QVERIFY(sound->fittingFont(QString(40, QChar(0x53EB))).stretch() >= 70);
}

// The window and the tray ask the icon for several sizes, and the tray paints
// it at each exposure. None of that may go into Qt's shared pixmap cache,
// whose trimming timer would wake the idle clock half a minute later.
void TestView::theProgramIconKeepsItsOwnPixmaps() {
    QPixmap small(16, 16), large(32, 32);
    small.fill(Qt::red);
    large.fill(Qt::blue);
    const QIcon icon = iconOfPixmaps({large, QPixmap(), small});
    // The cache is made to hold one small pixmap, this probe: anything else
    // put into it pushes the probe out.
    QPixmapCache::clear();
    const int limit = QPixmapCache::cacheLimit();
    QPixmap probe(16, 16);
    probe.fill(Qt::green);
    QPixmapCache::setCacheLimit(probe.width() * probe.height() * probe.depth() / 8 / 1024);
    const QPixmapCache::Key probeKey = QPixmapCache::insert(probe);
    QVERIFY(QPixmapCache::find(probeKey, nullptr));

    QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
    struct Case {
        QSize asked, got;
        QColor colour;
    };
    for (const Case& c : {Case{{16, 16}, {16, 16}, Qt::red}, Case{{22, 22}, {22, 22}, Qt::blue},
                          Case{{32, 32}, {32, 32}, Qt::blue}, Case{{64, 64}, {32, 32}, Qt::blue},
                          Case{{12, 12}, {12, 12}, Qt::red}}) {
        const QPixmap pm = icon.pixmap(c.asked);
        QCOMPARE(pm.size(), c.got);
        QCOMPARE(icon.actualSize(c.asked), c.got);
        QCOMPARE(pm.toImage().pixelColor(c.got.width() / 2, c.got.height() / 2), c.colour);
    }
    // A size made once is kept, not scaled again at each exposure.
    QCOMPARE(icon.pixmap(QSize(22, 22)).cacheKey(), icon.pixmap(QSize(22, 22)).cacheKey());
    // The disabled look is the style's, and differs from the plain one.
    QVERIFY(icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage() !=
            icon.pixmap(QSize(16, 16)).toImage());

    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        icon.paint(&painter, QRect(0, 0, 40, 24));
    }
    // Centred in the rectangle, at the size that fits it (24 from the 32).
    QCOMPARE(canvas.pixelColor(20, 12), QColor(Qt::blue));
    QCOMPARE(canvas.pixelColor(20, 30), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(4, 12), QColor(Qt::white));

    QVERIFY(QPixmapCache::find(probeKey, nullptr));
    // The same asked of Qt's own engine does push it out: the check above
    // can fail.
    QIcon qts;
    qts.addPixmap(small);
    qts.pixmap(QSize(16, 16));
    QVERIFY(!QPixmapCache::find(probeKey, nullptr));
    QPixmapCache::setCacheLimit(limit);
    QPixmapCache::clear();
}

void TestView::buttonClickPlaysTheClickThenRunsTheHandler() {
    Rig rig;
    Program& p = rig.program;
    auto* start = rig.widget<FlatButton>(p.超级按钮开始);
    const int clicks = rig.world.sound().clicks();

    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(rig.world.sound().clicks(), clicks + 1);
    QCOMPARE(p.超级按钮开始.caption(), std::string("停止"));
    QCOMPARE(rig.world.timerPeriod(TimerId::倒计), 1000);
    QVERIFY(!rig.widget<QComboBox>(p.组合框1)->isEnabled());
    QVERIFY(!rig.widget<QLineEdit>(p.时1)->isVisible());
    QVERIFY(rig.widget<QLabel>(p.标签2)->isVisible());
    QCOMPARE(rig.widget<QLabel>(p.标签2)->text(), QString("剩余：0小时30分0秒"));

    // The pointer entering a button plays the click too.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), start->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(start, &enter);
    QCOMPARE(rig.world.sound().clicks(), clicks + 2);

    // The space bar clicks the button that has the focus.
    auto* hide = rig.widget<FlatButton>(p.超级按钮最小化);
    QTest::keyClick(hide, Qt::Key_Space);
    QVERIFY(!p.窗口.visible());
    QVERIFY(!rig.view.bar()->isVisible());
}

void TestView::buttonStateColours_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QColor>("normal");
    QTest::addColumn<QColor>("hot");
    QTest::addColumn<QColor>("focus");
    const QColor orange(255, 128, 0), black(0, 0, 0), yellow(255, 255, 128);
    QTest::newRow("start") << "超级按钮开始" << orange << black << yellow;
    QTest::newRow("hide") << "超级按钮最小化" << black << orange << black;
    QTest::newRow("close") << "超级按钮1" << black << orange << black;
}

void TestView::buttonStateColours() {
    QFETCH(QString, button);
    QFETCH(QColor, normal);
    QFETCH(QColor, hot);
    QFETCH(QColor, focus);
    Rig rig;
    auto* b = rig.widget<FlatButton>(*rig.program.find(toModel(button)));
    QVERIFY(b);
    BarWindow* bar = rig.view.bar();
    bar->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(bar));

    // The colours of the table, and orange and light yellow with red and blue
    // swapped, as a wrong reading of the model's 0x00BBGGRR would draw them.
    const QList<QColor> candidates{QColor(255, 128, 0), QColor(0, 0, 0), QColor(255, 255, 128),
                                   QColor(0, 128, 255), QColor(128, 255, 255)};
    auto drawnIn = [&](const QColor& c) {
        return inkColour(b->grab().toImage(), candidates) == c;
    };
    QVERIFY(drawnIn(normal));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(b, &enter);
    QVERIFY(drawnIn(hot));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    QVERIFY(drawnIn(normal));

    b->setFocus();
    QVERIFY(b->hasFocus());
    QVERIFY(drawnIn(focus));

    // Pressed: the hot colour, and the caption one pixel right and down of
    // where it stands while the pointer is over the button.
    QApplication::sendEvent(b, &enter);
    const QImage up = b->grab().toImage();
    b->setDown(true);
    const QImage down = b->grab().toImage();
    QCOMPARE(inkColour(down, candidates), hot);
    bool shifted = true;
    for (int y = 0; y + 1 < up.height(); ++y)
        for (int x = 0; x + 1 < up.width(); ++x)
            shifted = shifted && up.pixel(x, y) == down.pixel(x + 1, y + 1);
    QVERIFY(shifted);
    QVERIFY(up != down);
    b->setDown(false);
}

void TestView::smallButtonsBoldAndListItemsTaller() {
    Rig rig;
    Program& p = rig.program;
    // "-" and "×" in bold glyphs of their own size; 开始 in the strip's font.
    const struct {
        const Button& button;
        int boldPixels; // 0: the strip's own font
    } buttons[] = {{p.超级按钮最小化, 19}, {p.超级按钮1, 17}, {p.超级按钮开始, 0}};
    for (const auto& b : buttons) {
        const QFont font = rig.widget<FlatButton>(b.button)->font();
        QCOMPARE(font.bold(), b.boldPixels > 0);
        QCOMPARE(QFontInfo(font).pixelSize(),
                 b.boldPixels > 0 ? b.boldPixels : QFontInfo(QApplication::font()).pixelSize());
    }
    // The items of the open lists, taller than the toolkit draws them: the
    // mode list's by 3 pixels, the action list's by 1.
    const struct {
        const ComboBox& box;
        int extra;
    } lists[] = {{p.组合框1, 3}, {p.组合框声音, 1}};
    for (const auto& l : lists) {
        QAbstractItemView* items = rig.widget<QComboBox>(l.box)->view();
        const int shown = items->sizeHintForRow(0);
        QAbstractItemDelegate* own = items->itemDelegate();
        QStyledItemDelegate plain;
        items->setItemDelegate(&plain);
        const int plainHeight = items->sizeHintForRow(0);
        items->setItemDelegate(own);
        QCOMPARE(shown - plainHeight, l.extra);
    }
}

void TestView::textsShowLiterally_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ifInterpreted"); // what markup or mnemonics would show
    QTest::newRow("markup") << "<b>x</b>"
                            << "x";
    QTest::newRow("ampersand") << "a&b"
                               << "ab";
    QTest::newRow("entity") << "1&lt;2"
                            << "1<2";
}

void TestView::textsShowLiterally() {
    QFETCH(QString, text);
    QFETCH(QString, ifInterpreted);
    Rig rig;
    Program& p = rig.program;

    // The status label.
    p.标签2.setVisible(true);
    p.标签2.setCaption(toModel(text));
    auto* label = rig.widget<QLabel>(p.标签2);
    const QFontMetrics fm(label->font());
    const int labelInk = inkWidth(label->grab().toImage(), label->rect().adjusted(1, 1, -1, -1));
    QVERIFY2(qAbs(labelInk - fm.horizontalAdvance(text)) <= 3,
             qPrintable(QString("drawn %1 px wide").arg(labelInk)));
    QVERIFY(labelInk > fm.horizontalAdvance(ifInterpreted) + 2);

    // A button's caption.
    p.超级按钮开始.setCaption(toModel(text));
    auto* button = rig.widget<FlatButton>(p.超级按钮开始);
    button->resize(200, 20);
    const QFontMetrics bfm(button->font());
    const int buttonInk = inkWidth(button->grab().toImage(), button->rect());
    QVERIFY2(qAbs(buttonInk - bfm.horizontalAdvance(text)) <= 3,
             qPrintable(QString("drawn %1 px wide").arg(buttonInk)));
    QVERIFY(buttonInk > bfm.horizontalAdvance(ifInterpreted) + 2);
}

void TestView::labelLayoutFollowsTheFieldsOverIt() {
    // The label keeps its caption laid out between repaints; a field over it
    // that hides moves the unit words although the caption stays the same.
    Rig rig, fresh;
    auto* label = rig.widget<QLabel>(rig.program.标签设定);
    const QImage before = label->grab().toImage();
    rig.program.分1.setVisible(false);
    const QImage after = label->grab().toImage();
    fresh.program.分1.setVisible(false);
    const QImage drawnAfresh = fresh.widget<QLabel>(fresh.program.标签设定)->grab().toImage();
    QVERIFY(after != before);
    QVERIFY(after == drawnAfresh);
}

void TestView::tooltipsAreLiteralAndNarrow_data() {
    QTest::addColumn<QString>("tip");
    QTest::newRow("plain") << "启动计时";
    QTest::newRow("markup") << "<b>x</b> & <i>y</i>";
    QTest::newRow("long words") << QString("隐藏到托盘 hide to tray ").repeated(12);
    QTest::newRow("one long word") << QString("x").repeated(200);
}

void TestView::tooltipsAreLiteralAndNarrow() {
    QFETCH(QString, tip);
    const QString html = tooltipText(tip);
    QTextDocument doc;
    doc.setDefaultFont(QToolTip::font());
    doc.setHtml(html);
    const QStringList shown = doc.toPlainText().split('\n');
    const QFontMetrics fm(QToolTip::font());
    for (const QString& line : shown)
        QVERIFY2(fm.horizontalAdvance(line) <= 400, qPrintable(line));
    // Nothing lost or added but the breaks between lines.
    auto squeeze = [](QString s) {
        return s.remove(' ');
    };
    QCOMPARE(squeeze(shown.join(QString())), squeeze(tip));
    if (fm.horizontalAdvance(tip) <= 400)
        QCOMPARE(shown, QStringList{tip});
}

void TestView::menuIsBuiltFromTheModel() {
    Rig rig;
    Program& p = rig.program;
    p.气泡提醒.setChecked(true);
    QMenu menu;
    std::map<QAction*, MenuItem*> chosen;
    buildMenu(p, menu, chosen);

    auto describe = [](QMenu& m) {
        QStringList out;
        for (QAction* a : m.actions()) {
            QString s = a->isSeparator() ? "-" : a->text();
            if (a->menu())
                s += ">";
            if (!a->isEnabled())
                s += " (grey)";
            if (a->isChecked())
                s += " (tick)";
            out << s;
        }
        return out;
    };
    QCOMPARE(describe(menu),
             (QStringList{"显示界面", "软件设置>", "-", "停止 (grey)", "-", "关于", "退出软件"}));
    QMenu* settings = actionNamed(&menu, "软件设置")->menu();
    QCOMPARE(describe(*settings), (QStringList{"随系统启动", "气泡提醒 (tick)", "-", "无操作时长鸣",
                                               "铃声渐强", "设置闹铃时长"}));
    QCOMPARE(chosen.at(actionNamed(settings, "气泡提醒")), &p.气泡提醒);
    QCOMPARE(chosen.at(actionNamed(&menu, "关于")), &p.关于);
    QCOMPARE(chosen.size(), std::size_t{9});

    // A ringing countdown can be put off: "稍后再响" follows "停止".
    p.铃声渐强.setChecked(true);
    p.分1.userEdit("0");
    p.秒1.userEdit("1");
    p.超级按钮开始.userClick();
    p.tick(TimerId::倒计);
    QMenu ringing;
    chosen.clear();
    buildMenu(p, ringing, chosen);
    QCOMPARE(describe(ringing), (QStringList{"显示界面", "软件设置>", "-", "停止", "稍后再响", "-",
                                             "关于", "退出软件"}));
    QCOMPARE(chosen.at(actionNamed(&ringing, "稍后再响")), &p.稍后再响);
    QCOMPARE(describe(*actionNamed(&ringing, "软件设置")->menu()),
             (QStringList{"随系统启动", "气泡提醒 (tick)", "-", "无操作时长鸣", "铃声渐强 (tick)",
                          "设置闹铃时长"}));
}

// The icon's tip names the click that shows or hides the strip on the tray
// the icon went to: a double click in an XEmbed area, one click on a
// StatusNotifier host, which reports it as one activation.
void TestView::theTrayTipNamesTheClickThatToggles() {
    Rig rig;
    QSystemTrayIcon* tray = rig.view.tray();
    QCOMPARE(tray->toolTip(), QString("Vemko闹钟\n双击 显示/隐藏"));
    rig.view.useStatusNotifierHost(true);
    QCOMPARE(tray->toolTip(), QString("Vemko闹钟\n单击 显示/隐藏"));
    QCOMPARE(rig.program.托盘图标1.tip(), std::string("Vemko闹钟\r\n单击 显示/隐藏"));
    rig.view.useStatusNotifierHost(false);
    QCOMPARE(tray->toolTip(), QString("Vemko闹钟\n双击 显示/隐藏"));
}

// The alarm's balloon is made at the event loop's next turn: the firing asks
// for the sound, returns, and only then are the notification server's calls
// made, so that their making does not hold the sound's start. With a server
// that takes buttons and with one that does not.
void TestView::theAlarmsBalloonIsMadeAfterTheFiringReturned() {
    test::PrivateBus daemon;
    QVERIFY2(daemon.started(), daemon.error().c_str());
    for (const bool actions : {true, false}) {
        const QString name = actions ? QStringLiteral("buttons") : QStringLiteral("plain");
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(QString::fromStdString(daemon.address()), name);
            QVERIFY(bus.isConnected());
            NotificationServer server;
            server.actions = actions;
            QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
            QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
            Rig rig;
            rig.view.setNotificationBus(bus);
            Program& p = rig.program;
            p.气泡提醒.setChecked(true);
            bool returned = false;
            QStringList calls;
            server.onCall = [&](const QString& method) {
                calls << QString("%1 %2 the firing returned, %3 sound asked for")
                             .arg(method, returned ? "after" : "before")
                             .arg(rig.world.sound().plays());
            };
            p.分1.userEdit("0");
            p.秒1.userEdit("1");
            p.超级按钮开始.userClick();
            p.tick(TimerId::倒计);
            returned = true;
            QTRY_COMPARE(server.shown.size(), 1);
            QCOMPARE(server.shown.first(),
                     actions ? QStringLiteral("停止,停止,稍后再响,稍后再响") : QString());
            QCOMPARE(calls,
                     (QStringList{"GetCapabilities after the firing returned, 1 sound asked for",
                                  "Notify after the firing returned, 1 sound asked for"}));
        }
        QDBusConnection::disconnectFromBus(name);
    }
}

void TestView::theSnoozeCountFitsTheStatusLabel() {
    Rig rig;
    Program& p = rig.program;
    p.分1.userEdit("0");
    p.秒1.userEdit("1");
    p.超级按钮开始.userClick();
    p.tick(TimerId::倒计);
    p.稍后再响.userSelect();
    rig.view.settle();
    p.tick(TimerId::稍后);
    auto* label = rig.widget<QLabel>(p.标签2);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QString("稍后再响：4分59秒"));
    // The whole text is drawn inside the label, clear of both its edges.
    const QFontMetrics fm(label->font());
    const int advance = fm.horizontalAdvance(label->text());
    const int ink = inkWidth(label->grab().toImage(), label->rect().adjusted(1, 1, -1, -1));
    qInfo("%d px of text, %d px drawn, in a label %d px wide", advance, ink, label->width());
    QVERIFY2(advance <= label->contentsRect().width() - 4,
             qPrintable(QString("%1 px of text in %2 px").arg(advance).arg(label->width())));
    QVERIFY2(qAbs(ink - advance) <= 3, qPrintable(QString("drawn %1 px wide").arg(ink)));
}

void TestView::chosenMenuItemRunsAfterTheMenuClosed() {
    Rig rig;
    Program& p = rig.program;
    p.窗口.setVisible(false);
    bool opened = false;
    whenOpen(
        popupMenu(),
        [&](QWidget* w) {
            auto* menu = static_cast<QMenu*>(w);
            const QRect item = menu->actionGeometry(actionNamed(menu, "显示界面"));
            QTest::mouseClick(menu, Qt::LeftButton, {}, item.center());
        },
        &opened);
    p.托盘图标1.userRightRelease();
    QVERIFY(opened);
    // The item's event comes after the menu has closed and the handler has
    // returned.
    QVERIFY(!p.窗口.visible());
    QVERIFY(p.hasQueued());
    rig.view.settle();
    QVERIFY(p.窗口.visible());
    QVERIFY(rig.view.bar()->isVisible());

    // Closed without a choice: nothing is chosen.
    whenOpen(popupMenu(), [](QWidget* w) { w->close(); });
    QCOMPARE(rig.view.popupMenu(p), nullptr);
    QCOMPARE(rig.view.modalDepth(), 0);
}

void TestView::messageBoxes_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("press"); // a button's text, or "Escape"
    QTest::addColumn<int>("answer");
    const QStringList yesNo{"是(&Y)", "否(&N)"};
    QTest::newRow("warning yes") << int(BoxStyle::YesNoWarning) << int(QMessageBox::Warning)
                                 << yesNo << "是(&Y)" << int(BoxAnswer::Yes);
    QTest::newRow("warning no") << int(BoxStyle::YesNoWarning) << int(QMessageBox::Warning) << yesNo
                                << "否(&N)" << int(BoxAnswer::No);
    QTest::newRow("warning escape") << int(BoxStyle::YesNoWarning) << int(QMessageBox::Warning)
                                    << yesNo << "Escape" << int(BoxAnswer::No);
    QTest::newRow("question yes") << int(BoxStyle::YesNoQuestion) << int(QMessageBox::Question)
                                  << yesNo << "是(&Y)" << int(BoxAnswer::Yes);
    QTest::newRow("information") << int(BoxStyle::OkInformation) << int(QMessageBox::Information)
                                 << QStringList{"确定"} << "确定" << int(BoxAnswer::Ok);
}

void TestView::messageBoxes() {
    QFETCH(int, style);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, press);
    QFETCH(int, answer);
    Rig rig;
    QString seenText, seenTitle;
    QStringList seenButtons;
    int seenIcon = -1;
    Qt::TextFormat seenFormat = Qt::AutoText;
    whenOpen(modal<QMessageBox>(), [&](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        seenText = box->text();
        seenTitle = box->windowTitle();
        seenIcon = box->icon();
        seenFormat = box->textFormat();
        for (QAbstractButton* b : box->buttons())
            seenButtons << b->text();
        if (press == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == press)
                b->click();
    });
    const BoxAnswer got =
        rig.view.messageBox("第一行\r\n<b>第二行</b>", "重要提示：", static_cast<BoxStyle>(style));
    QCOMPARE(int(got), answer);
    QCOMPARE(seenIcon, icon);
    seenButtons.sort();
    buttons.sort();
    QCOMPARE(seenButtons, buttons);
    QCOMPARE(seenTitle, QString("重要提示："));
    QCOMPARE(seenText, QString("第一行\n<b>第二行</b>"));
    QCOMPARE(seenFormat, Qt::PlainText);
    QCOMPARE(rig.view.modalDepth(), 0);
}

void TestView::inputBox() {
    Rig rig;
    struct Case {
        const char* title;
        std::function<void(InputBox*)> act;
        std::optional<std::string> result;
        QString shownTitle;
    };
    const Case cases[] = {
        // Typing replaces the selected initial text and is filtered; a
        // paste is not; Enter confirms.
        {"",
         [](InputBox* box) {
             QTest::keyClicks(box->edit(), "a12b-");
             QGuiApplication::clipboard()->setText("x y");
             QTest::keyClick(box->edit(), Qt::Key_V, Qt::ControlModifier);
             QTest::keyClick(box->edit(), Qt::Key_Return);
         },
         "12-x y", "请输入："},
        {"输入时间：", [](InputBox* box) { QTest::keyClick(box->edit(), Qt::Key_Escape); },
         std::nullopt, "输入时间："},
        {"输入时间：", [](InputBox* box) { box->cancelButton()->click(); }, std::nullopt,
         "输入时间："},
        {"输入时间：", [](InputBox* box) { box->close(); }, std::nullopt, "输入时间："},
        {"输入时间：", [](InputBox* box) { box->confirmButton()->click(); }, "180", "输入时间："},
    };
    for (const Case& c : cases) {
        QString title, selected, prompt, confirm, cancel;
        whenOpen(modal<InputBox>(), [&](QWidget* w) {
            auto* box = static_cast<InputBox*>(w);
            title = box->windowTitle();
            selected = box->edit()->selectedText();
            prompt = box->findChild<QLabel*>()->text();
            confirm = box->confirmButton()->text();
            cancel = box->cancelButton()->text();
            QVERIFY(box->confirmButton()->isDefault());
            c.act(box);
        });
        const auto got = rig.view.inputBox("请输入闹铃的时长，单位为“秒”", c.title, "180", true);
        QCOMPARE(got, c.result);
        QCOMPARE(title, c.shownTitle);
        QCOMPARE(selected, QString("180"));
        QCOMPARE(prompt, QString("请输入闹铃的时长，单位为“秒”"));
        QCOMPARE(confirm, QString("确认输入(&O)"));
        QCOMPARE(cancel, QString("取消(&C)"));
    }
}

void TestView::closeRequests() {
    {
        // Idle: the window goes at once, with the tray icon, and the program ends.
        Rig rig;
        rig.view.bar()->close();
        QVERIFY(rig.program.destroyed());
        QVERIFY(rig.ended);
        QVERIFY(!rig.view.bar()->isVisible());
        QVERIFY(!rig.view.tray()->isVisible());
    }
    for (const char* press : {"否(&N)", "是(&Y)"}) {
        // Running: the close is asked about.
        Rig rig;
        QTest::mouseClick(rig.widget<FlatButton>(rig.program.超级按钮开始), Qt::LeftButton);
        QCOMPARE(rig.program.超级按钮开始.caption(), std::string("停止"));
        bool asked = false;
        whenOpen(
            modal<QMessageBox>(),
            [&](QWidget* w) {
                for (QAbstractButton* b : static_cast<QMessageBox*>(w)->buttons())
                    if (b->text() == press)
                        b->click();
            },
            &asked);
        const bool allowed = rig.view.closeRequest();
        rig.view.settle();
        QVERIFY(asked);
        const bool yes = QString(press) == "是(&Y)";
        QCOMPARE(allowed, yes);
        QCOMPARE(rig.program.destroyed(), yes);
        QCOMPARE(rig.view.bar()->isVisible(), !yes);
        QCOMPARE(rig.world.timerPeriod(TimerId::倒计), yes ? 0 : 1000);
    }
}

void TestView::destructionWaitsForTheModalBox() {
    Rig rig;
    bool destroyedInside = true;
    whenOpen(modal<QMessageBox>(), [&](QWidget* w) {
        rig.program.requestDestroy();
        rig.view.settle();
        destroyedInside = rig.program.destroyed();
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    rig.view.messageBox(k关于文本, k关于标题, BoxStyle::OkInformation);
    QVERIFY(!destroyedInside);
    QVERIFY(!rig.program.destroyed());
    rig.view.settle();
    QVERIFY(rig.program.destroyed());
    QVERIFY(rig.ended);
}

void TestView::hiddenWithoutANotificationAreaIsIconified() {
    Rig rig;
    rig.tray = false;
    Program& p = rig.program;
    BarWindow* bar = rig.view.bar();
    auto* hide = rig.widget<FlatButton>(p.超级按钮最小化);
    QVERIFY(!bar->listedInTaskbar);
    QCOMPARE(bar->windowHandle()->type(), Qt::Tool);

    // "-": the model's window is hidden, the strip mapped again as a normal
    // window, to be iconified and listed in the taskbar by the window
    // manager, not withdrawn.
    QTest::mouseClick(hide, Qt::LeftButton);
    QVERIFY(!p.窗口.visible());
    QVERIFY(bar->isVisible());
    QVERIFY(bar->listedInTaskbar);
    QCOMPARE(bar->windowHandle()->type(), Qt::Window);
    QVERIFY(rig.view.iconified());

    // The flashing of a due alarm shows the hidden window: the strip comes
    // back as a tool window, out of the taskbar, where it stood.
    const QPoint place = bar->pos();
    p.时钟闪烁.setPeriod(250);
    rig.program.tick(TimerId::闪烁);
    p.时钟闪烁.setPeriod(0);
    rig.view.settle();
    QVERIFY(p.窗口.visible());
    QVERIFY(bar->isVisible());
    QVERIFY(!bar->listedInTaskbar);
    QCOMPARE(bar->windowHandle()->type(), Qt::Tool);
    QCOMPARE(bar->pos(), place);
    QVERIFY(!rig.view.iconified());

    // The window manager iconifies and then restores it (Alt+Tab, the
    // taskbar): the model's window is visible again, so that "-" hides it
    // again.
    QTest::mouseClick(hide, Qt::LeftButton);
    QCoreApplication::processEvents();
    bar->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(bar->isMinimized());
    QCoreApplication::processEvents();
    bar->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(p.窗口.visible());
    QVERIFY(!rig.view.iconified());
    QVERIFY(!bar->listedInTaskbar);
    QTest::mouseClick(hide, Qt::LeftButton);
    QVERIFY(!p.窗口.visible());
    QVERIFY(bar->listedInTaskbar);

    // 显示界面 brings it back like the flashing.
    p.显示界面.userSelect();
    rig.view.settle();
    QVERIFY(p.窗口.visible());
    QVERIFY(!bar->listedInTaskbar);

    // A notification area that appears later takes the hidden strip as before.
    rig.tray = true;
    QTest::mouseClick(hide, Qt::LeftButton);
    QVERIFY(!p.窗口.visible());
    QVERIFY(!bar->isVisible());
    QVERIFY(!bar->listedInTaskbar);
    p.显示界面.userSelect();
    rig.view.settle();
    QVERIFY(bar->isVisible());
}

void TestView::statusNotifierHostGetsTheMenuAndActivations() {
    Rig rig;
    Program& p = rig.program;
    QSystemTrayIcon* tray = rig.view.tray();
    // An XEmbed notification area: no menu for Qt to pop up beside the
    // program's own, and a single click is not the toggle.
    QVERIFY(!tray->contextMenu());
    emit tray->activated(QSystemTrayIcon::Trigger);
    rig.view.settle();
    QVERIFY(p.窗口.visible());

    rig.view.useStatusNotifierHost(true);
    QMenu* menu = tray->contextMenu();
    QVERIFY(menu);
    QCOMPARE(menu, rig.view.trayMenu());

    // The exported menu is the popup menu: the same entries in the same states.
    auto shape = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions()) {
            out << (a->isSeparator() ? QStringLiteral("-")
                                     : a->text() + (a->isEnabled() ? "" : " (disabled)") +
                                           (a->isChecked() ? " [x]" : ""));
            if (QMenu* sub = a->menu())
                for (QAction* b : sub->actions())
                    out << "  " + (b->isSeparator() ? QStringLiteral("-")
                                                    : b->text() + (b->isChecked() ? " [x]" : ""));
        }
        return out;
    };
    QMenu popup;
    std::map<QAction*, MenuItem*> chosen;
    buildMenu(p, popup, chosen);
    QCOMPARE(shape(menu), shape(&popup));
    const QStringList before = shape(menu);
    QVERIFY(before.contains(QStringLiteral("停止 (disabled)")));

    // It follows the model, keeping its entries while only their states
    // change (the host knows them by their ids).
    QAction* stop = actionNamed(menu, QStringLiteral("停止"));
    QVERIFY(stop);
    p.停止.setDisabled(false);
    QTRY_VERIFY(stop->isEnabled());
    QCOMPARE(actionNamed(menu, QStringLiteral("停止")), stop);
    p.停止.setDisabled(true);
    emit menu->aboutToShow();
    QVERIFY(!stop->isEnabled());

    // An entry chosen in the host's menu acts as in the popup menu.
    QAction* show = actionNamed(menu, QStringLiteral("显示界面"));
    QVERIFY(show);
    p.窗口.setVisible(false);
    rig.view.settle();
    show->trigger();
    QTRY_VERIFY(p.窗口.visible());
    QMenu* settings = actionNamed(menu, QStringLiteral("软件设置"))->menu();
    QAction* balloon = actionNamed(settings, QStringLiteral("气泡提醒"));
    QVERIFY(balloon);
    const bool wasChecked = p.气泡提醒.checked();
    balloon->trigger();
    QTRY_COMPARE(p.气泡提醒.checked(), !wasChecked);
    QTRY_COMPARE(actionNamed(settings, QStringLiteral("气泡提醒"))->isChecked(), !wasChecked);

    // One activation is the toggle; a second within the double-click time
    // is part of the same double click; a later one toggles again.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!p.窗口.visible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!p.窗口.visible());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(p.窗口.visible());

    // Back to an XEmbed area: no menu given to Qt.
    rig.view.useStatusNotifierHost(false);
    QVERIFY(!tray->contextMenu());
}

void TestView::theIconShowsAStripTheWindowManagerIconified_data() {
    QTest::addColumn<bool>("late");
    // The clicks come after Qt has passed the iconify on, as on a quiet
    // machine; or in the same batch of input, before it (a busy one).
    QTest::newRow("after the news") << false;
    QTest::newRow("before the news") << true;
}

// The window manager iconifies the shown strip (a key of its own), and a
// double click on the icon of an XEmbed tray (a click, then the double
// click) shows it again, however late the clicks are handled.
void TestView::theIconShowsAStripTheWindowManagerIconified() {
    QFETCH(bool, late);
    Rig rig;
    Program& p = rig.program;
    BarWindow* bar = rig.view.bar();
    QSystemTrayIcon* tray = rig.view.tray();
    QVERIFY(p.窗口.visible());
    bar->setWindowState(Qt::WindowMinimized);
    QVERIFY(bar->isMinimized());
    if (!late) {
        QCoreApplication::processEvents();
        QVERIFY(!p.窗口.visible());
    }
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QCoreApplication::processEvents();
    rig.view.settle();
    QVERIFY(p.窗口.visible());
    QTRY_VERIFY(bar->isVisible() && !bar->isMinimized());
    // And it stays shown once the late news has been handled.
    QCoreApplication::processEvents();
    QVERIFY(p.窗口.visible());
    QVERIFY(bar->isVisible());
}

namespace {

// Stands in for QSessionManager: the leave to interact it gives, and what
// the program did with it.
struct Manager {
    bool interaction = true;
    int asked = 0;
    bool cancelled = false;
    bool released = false;
    bool allowsInteraction() {
        ++asked;
        return interaction;
    }
    void cancel() { cancelled = true; }
    void release() { released = true; }
};

} // namespace

void TestView::sessionManagerQuestions_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("interaction");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("question");
    QTest::addColumn<bool>("cancelled");
    // A save, or a logout that another program cancels later: the clock stays.
    QTest::newRow("idle") << false << true << "" << false << false;
    QTest::newRow("idle, no interaction") << false << false << "" << false << false;
    QTest::newRow("running, No") << true << true << "否(&N)" << true << true;
    QTest::newRow("running, Yes") << true << true << "是(&Y)" << true << false;
    // Without leave to interact nothing is asked and nothing refused.
    QTest::newRow("running, no interaction") << true << false << "" << false << false;
}

void TestView::sessionManagerQuestions() {
    QFETCH(bool, running);
    QFETCH(bool, interaction);
    QFETCH(QString, press);
    QFETCH(bool, question);
    QFETCH(bool, cancelled);
    bool looked = false;
    Rig rig;
    SessionEnd sessionEnd(rig.view);
    if (running)
        QTest::mouseClick(rig.widget<FlatButton>(rig.program.超级按钮开始), Qt::LeftButton);
    bool asked = false;
    whenOpen(
        modal<QMessageBox>(),
        [&](QWidget* w) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(w)->buttons())
                if (b->text() == press)
                    return b->click();
            w->close(); // a question that should not have come
        },
        &asked, question ? 200 : 20, &looked);
    Manager manager;
    manager.interaction = interaction;
    sessionEnd.commitData(manager);
    QCOMPARE(asked, question);
    QCOMPARE(manager.cancelled, cancelled);
    QCOMPARE(manager.released, interaction);
    // Nothing ends at the question, whatever the answer.
    QTRY_VERIFY(looked);
    rig.view.settle();
    QVERIFY(!rig.program.destroyed());
    QVERIFY(!rig.ended);
    QVERIFY(rig.view.bar()->isVisible());
    QCOMPARE(rig.world.timerPeriod(TimerId::倒计), running ? 1000 : 0);
}

void TestView::theSessionsRealEndEndsTheProgram() {
    {
        // The manager's "die" comes as a Quit event: a running countdown
        // ends without a question.
        Rig rig;
        SessionEnd sessionEnd(rig.view);
        QTest::mouseClick(rig.widget<FlatButton>(rig.program.超级按钮开始), Qt::LeftButton);
        bool asked = false;
        bool looked = false;
        whenOpen(
            modal<QMessageBox>(), [](QWidget* w) { w->close(); }, &asked, 20, &looked);
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        QVERIFY(rig.program.destroyed());
        QVERIFY(rig.ended);
        QTRY_VERIFY(looked);
        QVERIFY(!asked);
    }
    {
        // An open box does not hold the end up.
        Rig rig;
        SessionEnd sessionEnd(rig.view);
        bool boxOpen = false;
        whenOpen(modal<QMessageBox>(), [&](QWidget*) {
            boxOpen = true;
            rig.view.endSession();
        });
        rig.program.关于.userSelect();
        rig.view.settle();
        QVERIFY(boxOpen);
        QVERIFY(rig.program.destroyed());
        QVERIFY(rig.ended);
    }
}

void TestView::initTestCase() {
    // The offscreen platform has no window stacking, no grabs and no
    // notification area; its complaints about them are no finding.
    static QtMessageHandler testlog = nullptr;
    testlog = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.contains("does not support raise()") ||
                message.contains("does not support grabbing") ||
                message.contains("does not support propagateSizeHints") ||
                message.contains("systemTrayWindowChanged"))
                return;
            testlog(type, context, message);
        });
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPixmap icon(16, 16);
    icon.fill(Qt::gray);
    QApplication::setWindowIcon(QIcon(icon));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!installQtTranslations())
        qWarning("Qt's Chinese translations are missing: qt6-translations-l10n");
    TestView test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_view.moc"

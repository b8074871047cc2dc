#include "ui/qt/widgets.h"

#include "ui/look.h"
#include "ui/qt/x11_state.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTextLayout>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace vmkt {

QString toQtLines(const std::string& text) {
    return toQt(text).replace(QStringLiteral("\r\n"), "\n");
}

QColor fromColorRef(Colour c) {
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

QColor faceColour() {
    return QApplication::palette().color(QPalette::Button);
}

// ---- typing filter ---------------------------------------------------------

bool acceptsTyped(const QString& text) {
    for (const QChar c : text)
        if (c.isPrint() && !EditBox::acceptsTyped(toModel(QString(c))))
            return false;
    return true;
}

bool TypingFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto chords = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        if (!(key->modifiers() & chords) && !acceptsTyped(key->text()))
            return true;
    } else if (event->type() == QEvent::InputMethod) {
        // Text composed with an input method is typed too.
        auto* im = static_cast<QInputMethodEvent*>(event);
        QString kept;
        for (const QChar c : im->commitString())
            if (acceptsTyped(QString(c)))
                kept += c;
        if (kept != im->commitString())
            im->setCommitString(kept, im->replacementStart(), im->replacementLength());
    }
    return QObject::eventFilter(watched, event);
}

// ---- tooltips --------------------------------------------------------------

QString tooltipText(const QString& plain, int maxWidth) {
    // Broken into lines here, then escaped, so that no character of the tip
    // is taken for markup and no line grows past the limit.
    QStringList out;
    const QFont font = QToolTip::font();
    for (const QString& paragraph : plain.split('\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(maxWidth);
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            while (!piece.isEmpty() && piece.back().isSpace())
                piece.chop(1); // the break between two lines
            out << piece.toHtmlEscaped();
            any = true;
        }
        layout.endLayout();
        if (!any)
            out << QString();
    }
    return QStringLiteral("<p style='white-space:pre'>") + out.join("<br>") + "</p>";
}

// ---- labels and frame ------------------------------------------------------

BarLabel::BarLabel(const Model& model, const Label& label, QWidget* parent)
    : QLabel(parent), model_(model), label_(label) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment((label.centred() ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    setContentsMargins(1, 1, 1, 1);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, faceColour());
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

void BarLabel::setTextColour(const QColor& c) {
    if (palette().color(QPalette::WindowText) == c)
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

namespace {

int spaceWidth(const QFontMetrics& fm) {
    return labelSpaceWidth(fm.horizontalAdvance(' '), fm.horizontalAdvance(QChar(0x4E2D)));
}

} // namespace

const BarLabel::Run& BarLabel::run(const QString& text) {
    auto found = runs_.constFind(text);
    if (found != runs_.constEnd())
        return *found;
    // The numbers of a clock and the labels' few words stay well below
    // this; anything beyond starts the cache afresh rather than letting it
    // grow.
    if (runs_.size() >= 256)
        runs_.clear();
    Run r;
    r.text.setTextFormat(Qt::PlainText);
    r.text.setText(text);
    r.text.prepare(QTransform(), font());
    r.advance = qRound(r.text.size().width());
    return *runs_.insert(text, r);
}

const std::vector<BarLabel::Placed>& BarLabel::placed() {
    const QString caption = text();
    std::vector<int> edges = fieldEdgesOver(model_, label_);
    if (placedValid_ && caption == placedCaption_ && edges == placedEdges_)
        return placed_;
    if (space_ < 0) {
        const QFontMetrics fm(font());
        space_ = spaceWidth(fm);
        lineHeight_ = fm.height();
    }
    placed_.clear();
    for (const PlacedRun& piece : layOutLabel(
             model_, label_, toModel(caption),
             [this](const std::string& t) { return run(toQt(t)).advance; }, space_))
        placed_.push_back({piece.x, run(toQt(piece.text)).text});
    placedCaption_ = caption;
    placedEdges_ = std::move(edges);
    placedValid_ = true;
    return placed_;
}

void BarLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        runs_.clear();
        placedValid_ = false;
        space_ = -1;
    }
    QLabel::changeEvent(event);
}

void BarLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const std::vector<Placed>& pieces = placed();
    const int top = inner.top() + (inner.height() - lineHeight_ + 1) / 2;
    painter.setClipRect(inner);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    for (const Placed& piece : pieces)
        painter.drawStaticText(QPoint(inner.left() + piece.x, top), piece.text);
    painter.setClipping(false);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- drop-down lists -------------------------------------------------------

DropList::DropList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
}

void DropList::showPopup() {
    QComboBox::showPopup();
    QWidget* list = view()->window();
    if (list == window())
        return;
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect area = s->geometry();
        if (at.y() + list->height() > area.bottom() + 1)
            at.setY(mapToGlobal(QPoint(0, 0)).y() - list->height());
    }
    list->move(at);
}

namespace {
constexpr int kArrowWidth = 15;
} // namespace

QRect DropList::textField() const {
    const QRect r = rect();
    const int arrowLeft = r.right() - kArrowWidth;
    // One pixel of white on either side of the text, inside the highlight.
    return QRect(r.left() + 3, r.top() + 2, arrowLeft - r.left() - 4, r.height() - 4);
}

QFont DropList::fittingFont(const QString& text) const {
    QFont f = font();
    const int room = textField().width();
    const int wide = QFontMetrics(f).horizontalAdvance(text);
    if (wide <= room || wide <= 0)
        return f;
    // Narrower by the share that is missing, then a step more while the
    // rounding of the glyphs' advances still leaves it too wide. Below
    // 70 % a face is hard to read: a text that needs more stays cut.
    for (int stretch = std::max(70, room * 100 / wide); stretch >= 70; --stretch) {
        f.setStretch(stretch);
        if (QFontMetrics(f).horizontalAdvance(text) <= room)
            break;
    }
    return f;
}

void DropList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    const bool enabled = isEnabled();
    painter.fillRect(r, enabled ? QColor(Qt::white) : faceColour());
    painter.setPen(QPen(QColor(122, 122, 122), 0));
    painter.drawRect(r.adjusted(0, 0, -1, -1));

    // The arrow button.
    const int arrowWidth = kArrowWidth;
    const QRect arrow(r.right() - arrowWidth, r.top() + 1, arrowWidth, r.height() - 2);
    painter.fillRect(arrow, faceColour());
    painter.drawLine(arrow.topLeft(), arrow.bottomLeft());
    const QPoint c = arrow.center() + QPoint(1, 1);
    const QPolygon triangle({c + QPoint(-4, -2), c + QPoint(4, -2), c + QPoint(0, 2)});
    const QColor ink =
        enabled ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(ink);
    painter.setBrush(ink);
    painter.drawPolygon(triangle);

    // The selected item, highlighted while the box has the focus.
    const QRect field(r.left() + 2, r.top() + 2, arrow.left() - r.left() - 3, r.height() - 4);
    QColor text = ink;
    if (hasFocus() && enabled) {
        painter.fillRect(field, palette().color(QPalette::Active, QPalette::Highlight));
        text = palette().color(QPalette::Active, QPalette::HighlightedText);
    }
    painter.setClipRect(field);
    painter.setPen(text);
    const QString item = currentText();
    painter.setFont(fittingFont(item));
    painter.drawText(textField(), Qt::AlignLeft | Qt::AlignVCenter, item);
}

FrameBox::FrameBox(QWidget* parent) : QWidget(parent) {}

void FrameBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(fromColorRef(kFrameGrey), 0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- time fields -----------------------------------------------------------

FieldEdit::FieldEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    installEventFilter(new TypingFilter(this));
    QPalette p = palette();
    p.setColor(QPalette::Base, faceColour());
    p.setColor(QPalette::Text, Qt::black);
    // The selection is not shown while the field does not have the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, faceColour());
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    setPalette(p);
}

void FieldEdit::setTextColour(const QColor& c) {
    if (palette().color(QPalette::Text) == c)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, c);
    setPalette(p);
}

void FieldEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && onDoubleClicked)
        onDoubleClicked();
}

// ---- flat buttons ----------------------------------------------------------

FlatButton::FlatButton(const Button& model, Colours colours, QWidget* parent)
    : QAbstractButton(parent), model_(model), colours_(colours) {
    setFocusPolicy(Qt::StrongFocus);
    // The pointer-over state is tracked also while another program is active.
    setAttribute(Qt::WA_Hover);
}

QColor FlatButton::captionColour() const {
    if (hovered_ || isDown())
        return colours_.hot;
    if (hasFocus())
        return colours_.focus;
    return colours_.normal;
}

bool FlatButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toQt(model_.tip());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tooltipText(tip), this);
        return true;
    }
    return QAbstractButton::event(event);
}

void FlatButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
    if (onEntered)
        onEntered();
}

void FlatButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

void FlatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), faceColour());
    painter.setPen(captionColour());
    painter.setFont(font());
    // While pressed the caption moves one pixel right and one down.
    const QRect box = isDown() ? rect().translated(1, 1) : rect();
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, toQt(model_.caption()));
}

// ---- the strip -------------------------------------------------------------

BarWindow::BarWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // The buttons' tips show also while another program is active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // An autostarted clock must not take the keyboard from what the user
    // is typing into at login, nor an alarm that shows it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, faceColour());
    setPalette(p);
}

void BarWindow::closeEvent(QCloseEvent* event) {
    // The model decides; the window goes only when the model is destroyed.
    event->ignore();
    if (onCloseRequested)
        onCloseRequested();
}

void BarWindow::showEvent(QShowEvent* event) {
    // Sent before the window is mapped: the last moment to set the state the
    // window manager reads at map time. (A window brought back from the
    // taskbar gets a spontaneous one while it is mapped.)
    if (!event->spontaneous())
        prepareMap(this, listedInTaskbar);
    QWidget::showEvent(event);
}

void BarWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || ownStateChange)
        return;
    const bool wasMinimized =
        static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
    if (!wasMinimized && isMinimized() && onIconified) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onIconified)
                    onIconified();
            },
            Qt::QueuedConnection);
    } else if (wasMinimized && !isMinimized() && onRestored) {
        // After Qt has finished with the change.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isMinimized() && onRestored)
                    onRestored();
            },
            Qt::QueuedConnection);
    }
}

void BarWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (onMoved)
        onMoved(pos());
}

void BarWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (onDragged)
        onDragged();
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // No system move: the window follows the pointer itself.
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void BarWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        move(event->globalPosition().toPoint() - dragOffset_);
    else
        QWidget::mouseMoveEvent(event);
}

void BarWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    else if (event->button() == Qt::RightButton && onRightReleased)
        onRightReleased();
    QWidget::mouseReleaseEvent(event);
}

} // namespace vmkt

// The widgets of the strip: labels with a one-pixel border, the grey frame,
// the borderless time fields, the flat buttons, and the strip window itself.
#pragma once

#include "app/model.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace vmkt {

// Model text (UTF-8) to Qt's text, and back.
inline QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string toModel(const QString& text) {
    return text.toStdString();
}
// Model text of several lines to Qt's: the model breaks its lines with
// "\r\n", Qt with a single "\n".
QString toQtLines(const std::string& text);
// A COLORREF 0x00BBGGRR as a colour.
QColor fromColorRef(Colour c);
// The face colour of dialogs and buttons, the strip's background.
QColor faceColour();

// Whether a typed text may go into a whole-number field: every printable
// character must be a digit or "-". Control characters always pass.
bool acceptsTyped(const QString& text);

// Drops typed characters other than "0".."9" and "-" on the way to a line
// edit. Keys pressed with Ctrl, Alt or Meta are not typing (copy, paste, undo,
// mnemonics) and pass, so pasted text comes in unfiltered.
class TypingFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A tooltip text shown literally and broken into lines no wider than
// maxWidth pixels in the tooltip font.
QString tooltipText(const QString& plain, int maxWidth = 400);

// 标签设定 and 标签2: caption on one line in the label's colour, literal,
// vertically centred, on the face colour, inside a black one-pixel border.
// The caption is laid out by the strip's rule (layOutLabel): the unit words
// of 标签设定 stand just right of their fields whatever the font.
class BarLabel : public QLabel {
public:
    BarLabel(const Model& model, const Label& label, QWidget* parent);
    void setTextColour(const QColor& c);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A run of the caption laid out once: the status label is drawn anew
    // every second, and shaping its whole text again each time (three times:
    // centring, drawing, advancing) was a good part of what an armed
    // countdown cost. The runs recur ("剩余：", "小时", the numbers), so a
    // small cache of them makes a tick's repaint mostly a copy of cached
    // glyphs.
    struct Run {
        QStaticText text;
        int advance = 0;
    };
    const Run& run(const QString& text);
    // A run of the caption where it is drawn.
    struct Placed {
        int x = 0;
        QStaticText text;
    };
    // The caption laid out, again only when the caption, the font or the
    // fields over the label have changed since the last time: a repaint of
    // the same text (a flash of its colour) only draws.
    const std::vector<Placed>& placed();

    QHash<QString, Run> runs_;
    std::vector<Placed> placed_;
    QString placedCaption_;
    std::vector<int> placedEdges_;
    bool placedValid_ = false;
    // The font's space and line height, measured once per font.
    int space_ = -1;
    int lineHeight_ = 0;
    const Model& model_;
    const Label& label_;
};

// A drop-down list that cannot be edited, drawn compact enough for the
// strip: the selected item on white, a narrow arrow button at the right.
class DropList : public QComboBox {
public:
    explicit DropList(QWidget* parent);
    // The list drops below the box (above it where the screen ends).
    void showPopup() override;
    // Where the selected item is written, left of the arrow button.
    QRect textField() const;
    // The box's font, narrowed as far as needed for `text` to fit the field
    // whole: an item wider than the box is drawn condensed, never cut.
    QFont fittingFont(const QString& text) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The outline of the rectangle around the start button.
class FrameBox : public QWidget {
public:
    explicit FrameBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// 时1, 分1, 秒1: borderless, centred, on the face colour, filtered typing.
class FieldEdit : public QLineEdit {
public:
    explicit FieldEdit(QWidget* parent);
    void setTextColour(const QColor& c);

    // A double-click with the left button.
    std::function<void()> onDoubleClicked;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The owner-drawn flat buttons. The caption and tip are read from the
// model's button whenever they are drawn or shown.
class FlatButton : public QAbstractButton {
public:
    struct Colours {
        QColor normal, hot, focus;
    };
    FlatButton(const Button& model, Colours colours, QWidget* parent);
    // The colour the caption is drawn in now.
    QColor captionColour() const;
    bool hovered() const { return hovered_; }

    // The pointer entered the button.
    std::function<void()> onEntered;

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const Button& model_;
    Colours colours_;
    bool hovered_ = false;
};

// The strip: a frameless top-level tool window that stays on top, stays out
// of the taskbar and pager, and moves when dragged by its background. It is
// shown without taking the keyboard focus; a click on a field gives it.
class BarWindow : public QWidget {
public:
    BarWindow();

    // Whether the next map lists the window, iconified, in the taskbar and
    // the pager, instead of showing it out of them.
    bool listedInTaskbar = false;
    // Set while the program changes the window's state itself: no change
    // then is the window manager's.
    bool ownStateChange = false;

    // The window system asks the window to close.
    std::function<void()> onCloseRequested;
    // The right button was released on the background or a label.
    std::function<void()> onRightReleased;
    // The window now stands at a new place.
    std::function<void(QPoint)> onMoved;
    // The user starts dragging the window.
    std::function<void()> onDragged;
    // The window manager brought the iconified window back (the user did,
    // through the taskbar, the window switcher or the overview).
    std::function<void()> onRestored;
    // The window manager iconified the window on its own (the user did,
    // through a key or a menu of the window manager).
    std::function<void()> onIconified;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
    QPoint dragOffset_;
};

} // namespace vmkt

/*
 * Builds a modal dialog asking for one line of text: a plain-text prompt above an edit that starts
 * with `initial`, and confirm and cancel buttons that accept or reject it. With `wholeNumber`, a
 * TypingFilter watches the edit's events. Each time it is shown, the dialog is centred on the
 * primary screen and the edit gets focus with its text selected.
 */
#include "ui/qt/input_box.h"

#include "ui/look.h"
#include "ui/qt/widgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vmkt {

InputBox::InputBox(const QString& prompt, const QString& title, const QString& initial,
                   bool wholeNumber)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      prompt_(new QLabel(prompt, this)), edit_(new QLineEdit(initial, this)),
      confirm_(new QPushButton(toQt(kInputBoxConfirm), this)),
      cancel_(new QPushButton(toQt(kInputBoxCancel), this)) {
    // An empty title falls back to kInputBoxTitle.
    setWindowTitle(title.isEmpty() ? toQt(kInputBoxTitle) : title);
    setModal(true);
    prompt_->setTextFormat(Qt::PlainText);
    if (wholeNumber)
        edit_->installEventFilter(new TypingFilter(edit_));
    edit_->selectAll();
    edit_->setMinimumWidth(240);

    confirm_->setDefault(true);
    // Without auto-default, a focused cancel button never takes over Enter from confirm.
    cancel_->setAutoDefault(false);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm_);
    buttons->addWidget(cancel_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(prompt_);
    column->addWidget(edit_);
    column->addLayout(buttons);
    setLayout(column);
}

void InputBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the primary screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centring the frame rectangle centres the whole window, title bar included.
        QRect box = frameGeometry();
        box.moveCenter(screen->geometry().center());
        move(box.topLeft());
    }
    // Done again at every show, so typing replaces the initial text.
    edit_->setFocus();
    edit_->selectAll();
}

} // namespace vmkt

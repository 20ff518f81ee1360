#include "gui/messagedialog.h"

#include "gui/accessibility.h"
#include "gui/appearance.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MessageDialog::MessageDialog(QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setMinimumSize(400, 100);
    setStyleSheet(dialogStyleSheet());
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    contentWidget = new QWidget;
    mainLayout->addWidget(contentWidget);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("buttonBar"));
    buttonBar = bar;
    mainLayout->addWidget(bar);
    buttonLayout = new QHBoxLayout(bar);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(1);
}

MessageDialog::~MessageDialog() = default;

int MessageDialog::buttonBarHeight() const { return buttonBar->sizeHint().height(); }

QPushButton *MessageDialog::makeButton(const QString &caption, const std::function<void()> &callback)
{
    auto *button = new QPushButton(caption);
    // Only the keyboard focuses a button; the dialog opens with the focus on the first.
    button->setFocusPolicy(Qt::TabFocus);
    button->setDefault(buttonLayout->count() == 0);
    if (!callback && !escapeButton)
        escapeButton = button;
    buttonLayout->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, [this, callback] {
        close();
        deleteLater();
        if (callback)
            callback();
    });
    return button;
}

MessageDialog *MessageDialog::addButton(const QString &caption, const std::function<void()> &callback)
{
    makeButton(caption, callback);
    return this;
}

MessageDialog *MessageDialog::addDefaultButton(const QString &caption, const std::function<void()> &callback)
{
    defaultButton = makeButton(caption, callback);
    defaultButton->setDefault(true);
    return this;
}

MessageDialog *MessageDialog::withoutActivating()
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    return this;
}

MessageDialog *MessageDialog::onEscape(const std::function<void()> &callback)
{
    escapeCallback = callback;
    return this;
}

void MessageDialog::showMessage(const QString &message)
{
    auto *label = new QLabel;
    delete mainLayout->replaceWidget(contentWidget, label, Qt::FindChildrenRecursively);
    contentWidget = label;
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    label->setObjectName(QStringLiteral("messageLabel"));
    label->setWordWrap(true);
    label->setText(QStringLiteral("<div>") + message + QStringLiteral("</div>"));
    // A screen reader reads a dialog's name as it opens: the message, not its markup.
    setAccessibleName(plainText(message));
    label->setAccessibleName(accessibleName());
    open();
    // A button that has the focus is the one Enter presses: the default one takes it.
    if (defaultButton)
        defaultButton->setFocus();
    // The first layout sizes the dialog from the label's unwrapped hint and may hand the label a pixel or
    // more of the surplus; what the wrapped text needs at the width it got is what stays.
    setFixedHeight(label->heightForWidth(label->width()) + buttonBarHeight());
}

void MessageDialog::keyPressEvent(QKeyEvent *event)
{
    // A dialog would reject itself on Escape: hidden, with no button's callback and never disposed of.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (escapeCallback) {
            const std::function<void()> callback = escapeCallback;
            close();
            deleteLater();
            callback();
        } else if (escapeButton) {
            escapeButton->click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void MessageDialog::updateMessage(const QString &message)
{
    auto *label = qobject_cast<QLabel *>(contentWidget);
    if (!label)
        return;
    label->setText(QStringLiteral("<div>") + message + QStringLiteral("</div>"));
    setAccessibleName(plainText(message));
    label->setAccessibleName(accessibleName());
}

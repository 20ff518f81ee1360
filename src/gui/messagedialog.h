#pragma once

#include <QDialog>

#include <functional>

class QHBoxLayout;
class QKeyEvent;
class QPushButton;
class QVBoxLayout;

// The program's frameless dark message box: a message above a bar of buttons. Each button closes the
// dialog, disposes of it and then runs its own callback. From the keyboard, Tab goes through the buttons,
// Enter presses the first (or the focused one) and Escape the first without a callback, the one that changes
// nothing; with no such button Escape does nothing, as the question must be answered.
class MessageDialog : public QDialog
{
public:
    explicit MessageDialog(QWidget *parent);
    ~MessageDialog() override;

    MessageDialog *addButton(const QString &caption, const std::function<void()> &callback);
    // A button that Enter presses, wherever the focus is in the dialog.
    MessageDialog *addDefaultButton(const QString &caption, const std::function<void()> &callback);
    // Escape closes the dialog, disposes of it and runs `callback`, in place of pressing the button that
    // changes nothing.
    MessageDialog *onEscape(const std::function<void()> &callback);
    // Opens without taking the focus from whatever program the user is in.
    MessageDialog *withoutActivating();
    // Opens the dialog without waiting; the last call a caller makes on it.
    void showMessage(const QString &message);
    // Changes the message of a dialog already shown, as a countdown does.
    void updateMessage(const QString &message);

    // The height of the button bar under the message: its buttons' line of text (23 px for 14 px zvfont here,
    // a pixel more with Windows' font rendering), their 7 + 10 px padding and the bar's 1 px border above
    // and below. The dialog is made exactly this much taller than its message; any less and the layout
    // would squeeze the message to make room for the bar.
    int buttonBarHeight() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPushButton *makeButton(const QString &caption, const std::function<void()> &callback);

    std::function<void()> escapeCallback;
    QPushButton *defaultButton = nullptr;
    QWidget *buttonBar = nullptr;
    QPushButton *escapeButton = nullptr;
    QWidget *contentWidget = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *buttonLayout = nullptr;
};

#pragma once

#include <QDialog>
#include <functional>

class QHBoxLayout;
class QVBoxLayout;

// The program's frameless dark message box: a message above a bar of buttons. Each button closes the
// dialog, disposes of it and then runs its own callback.
class WDialog : public QDialog
{
public:
    explicit WDialog(QWidget *parent);
    ~WDialog() override;

    WDialog *addButton(const QString &caption, const std::function<void()> &callback);
    // Opens the dialog without waiting; the last call a caller makes on it.
    void showMessage(const QString &message);

    // The height of the button bar under the message, with the program's fonts: a 14 px zvfont line is 23 px
    // high, plus the buttons' 7 + 10 px padding and the bar's 1 px border above and below. Any less and the
    // layout squeezes the message to make room for the bar.
    static constexpr int buttonBarAllowance = 42;

private:
    QWidget *contentWidget = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *buttonLayout = nullptr;
};

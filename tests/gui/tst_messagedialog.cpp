/*
 * Drives the message dialog over a real main window and checks its whole life: buttons are added,
 * showMessage opens it without blocking, a click hides it, runs that button's callback and leaves
 * the deletion to the event loop. Further tests measure the height, the wrapping and the button
 * bar, read the drawn colours, and press keys. Tests hold the dialog in a QPointer, which turns
 * null once it is deleted, and send the deferred deletions by hand when they need to see that
 * happen. Each test gets a fresh window from init.
 */
#include "core/texts.h"

#include "gui/messagedialog.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace {

// Gives null unless the dialog has exactly one label, so a second label fails the callers' checks
// rather than being measured by chance.
QLabel *messageLabel(MessageDialog *dialog)
{
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    return labels.size() == 1 ? labels.first() : nullptr;
}

// Opens a dialog with one button over `parent` the way the program does, and keeps an eye on it.
QPointer<MessageDialog> openDialog(QWidget *parent, const QString &message)
{
    // The dialog deletes itself after it closes; a plain pointer would then dangle, while this one
    // can be tested for null.
    QPointer<MessageDialog> dialog = new MessageDialog(parent);
    dialog->addButton(Texts::closeButton(), {})->showMessage(message);
    return dialog;
}

// The dialog's height as the window system gave it. Wine gives a frameless window a pixel more than it asks
// for, which says nothing about the dialog: there the height asked for stands in.
int shownHeight(QWidget *dialog)
{
    return TestSupport::underWine() ? dialog->maximumHeight() : dialog->height();
}

} // namespace

class MessageDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyCallback();
    void onlyClickedCallbackRuns_data();
    void onlyClickedCallbackRuns();
    void frameAndModality();
    void size_data();
    void size();
    void buttonBarFits_data();
    void buttonBarFits();
    void richText();
    void longMessageWraps();
    void accessibleName();
    void keyboard_data();
    void keyboard();
    void looks_data();
    void looks();

private:
    // The dialogs open over a real main window, so that its sheet and fonts reach them as they do in the
    // program.
    std::unique_ptr<Window> window;
};

void MessageDialogTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    window = std::make_unique<Window>();
    QVERIFY(window->findChildren<MessageDialog *>().isEmpty());
}

void MessageDialogTest::cleanup()
{
    // The window takes the dialogs it owns with it. Deletions still waiting are sent next, so that
    // none is left over for the following test.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::removeSettings();
}

void MessageDialogTest::emptyCallback()
{
    QPointer<MessageDialog> dialog = openDialog(window.get(), QStringLiteral("message"));
    QVERIFY(dialog->isVisible());
    auto *button = dialog->findChild<QPushButton *>();
    QVERIFY(button);
    // click() runs everything connected to the button before it returns, so the state below is the
    // one right after closing: hidden but still alive.
    button->click();
    QVERIFY(!dialog.isNull());
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // processEvents() would not carry out deferred deletions, so they are sent by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
}

void MessageDialogTest::onlyClickedCallbackRuns_data()
{
    QTest::addColumn<int>("clicked");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << 1;
    QTest::newRow("last") << 2;
}

void MessageDialogTest::onlyClickedCallbackRuns()
{
    QFETCH(int, clicked);
    QPointer<MessageDialog> dialog = new MessageDialog(window.get());
    // A list rather than a flag, so that a callback run twice or a wrong one shows up in the
    // comparison.
    QList<int> ran;
    bool hiddenDuringCallback = false;
    bool aliveDuringCallback = false;
    for (int i = 0; i < 3; ++i) {
        // The callback keeps its own copy of the QPointer and only records what it sees; the
        // checks wait until click() has returned, since a QVERIFY in here would leave only the
        // lambda.
        dialog->addButton(QStringLiteral("button %1").arg(i),
                          [&ran, &hiddenDuringCallback, &aliveDuringCallback, dialog, i] {
                              ran << i;
                              aliveDuringCallback = !dialog.isNull();
                              hiddenDuringCallback = aliveDuringCallback && !dialog->isVisible();
                          });
    }
    dialog->showMessage(QStringLiteral("three choices"));

    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 3);
    // They stand in the order in which they were added.
    for (int i = 1; i < 3; ++i)
        QVERIFY(buttons.at(i - 1)->geometry().right() < buttons.at(i)->geometry().left());
    // Picked by its caption, so the click does not depend on the order findChildren gives.
    QPushButton *button = nullptr;
    for (QPushButton *candidate : buttons) {
        if (candidate->text() == QStringLiteral("button %1").arg(clicked))
            button = candidate;
    }
    QVERIFY(button);
    button->click();

    QCOMPARE(ran, QList<int>{clicked});
    QVERIFY(aliveDuringCallback);
    QVERIFY(hiddenDuringCallback);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    // Compared once more, because the deletion must not run a callback either.
    QCOMPARE(ran, QList<int>{clicked});
}

// Follows the modality through the dialog's life: application-modal when built, window-modal while
// open, application-modal again after the click. QDialog::open() makes the same switch and undoes
// it on hiding.
void MessageDialogTest::frameAndModality()
{
    QPointer<MessageDialog> dialog = new MessageDialog(window.get());
    QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog->isWindow());
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QVERIFY(!dialog->isVisible());
    dialog->addButton(Texts::closeButton(), {});
    QVERIFY(!dialog->isVisible());

    dialog->showMessage(QStringLiteral("modal"));
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(QApplication::activeModalWidget(), dialog.data());

    dialog->findChild<QPushButton *>()->click();
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QVERIFY(QApplication::activeModalWidget() != dialog.data());
}

void MessageDialogTest::size_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("short") << "ok";
    QTest::newRow("tools missing") << Texts::toolsMissing();
    QTest::newRow("several lines") << "one<br>two<br>three<br>four<br>five";
}

void MessageDialogTest::size()
{
    QFETCH(QString, message);
    QPointer<MessageDialog> dialog = openDialog(window.get(), message);
    QLabel *label = messageLabel(dialog);
    QVERIFY(label);
    QVERIFY(dialog->width() >= 400);
    // No gap or margin is allowed for: with a label 60 high and a bar 40 high the dialog must be
    // exactly 100.
    QCOMPARE(shownHeight(dialog), label->height() + dialog->buttonBarHeight());
    // The message gets all the height its wrapped text needs.
    QCOMPARE(label->height(), label->heightForWidth(label->width()));
    QCOMPARE(dialog->minimumHeight(), shownHeight(dialog));
    QCOMPARE(dialog->maximumHeight(), shownHeight(dialog));

    // The height holds once the event loop has had its turn.
    const int height = dialog->height();
    QCoreApplication::processEvents();
    QCOMPARE(dialog->height(), height);
    QCOMPARE(dialog->minimumHeight(), height);
    QCOMPARE(dialog->maximumHeight(), height);
}

void MessageDialogTest::buttonBarFits_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("close") << Texts::closeButton();
    QTest::newRow("latin") << "Close";
    QTest::newRow("descenders and digits") << QStringLiteral("ژگپ جیب ۱۲۳ Qypg");
}

void MessageDialogTest::buttonBarFits()
{
    QFETCH(QString, caption);
    QPointer<MessageDialog> dialog = new MessageDialog(window.get());
    dialog->addButton(caption, {})->showMessage(Texts::toolsMissing());
    auto *button = dialog->findChild<QPushButton *>();
    QVERIFY(button);
    // The measurement means something only with the program's own font.
    QCOMPARE(QFontInfo(button->font()).family(), QStringLiteral("zvfont"));
    // pixelSize() gives -1 for a font sized in points, so this also shows that the size is set in
    // pixels.
    QCOMPARE(button->font().pixelSize(), 14);

    auto *bar = qobject_cast<QFrame *>(button->parentWidget());
    QVERIFY(bar);
    // The bar's frame adds its border around the button.
    const int needed = bar->sizeHint().height();
    QVERIFY(needed >= button->sizeHint().height());
    QCOMPARE(dialog->buttonBarHeight(), needed);
    // The bar gets its final geometry from the layout, so its real height is read only after
    // events have run.
    QCoreApplication::processEvents();
    QVERIFY2(bar->height() >= needed,
             qPrintable(QStringLiteral("bar %1 px, needs %2 px").arg(bar->height()).arg(needed)));
    QVERIFY(button->height() >= button->sizeHint().height());
    // bottom() is the last row inside: in a dialog 200 high the rows go from 0 to 199, so a bar at
    // the very end has 199 and passes.
    QVERIFY(bar->geometry().bottom() < dialog->height());
    QVERIFY(messageLabel(dialog)->geometry().bottom() < bar->geometry().top());
}

void MessageDialogTest::richText()
{
    // Line breaks in the mark-up only take effect when the text is read as HTML; as plain text the tags would
    // show on one line.
    QPointer<MessageDialog> plain = openDialog(window.get(), QStringLiteral("alpha beta"));
    QPointer<MessageDialog> marked =
        openDialog(window.get(), QStringLiteral("alpha<br>beta<br><b>gamma</b>"));
    QLabel *plainLabel = messageLabel(plain);
    QLabel *markedLabel = messageLabel(marked);
    QVERIFY(plainLabel && markedLabel);
    QVERIFY(markedLabel->text().startsWith(QStringLiteral("<div>")));
    QVERIFY(markedLabel->text().contains(QStringLiteral("<b>gamma</b>")));
    // With AutoText a label decides by mightBeRichText(), so asking the same function tells how it
    // will be read.
    QVERIFY(markedLabel->textFormat() == Qt::RichText ||
            (markedLabel->textFormat() == Qt::AutoText && Qt::mightBeRichText(markedLabel->text())));
    // Three lines against one make about two line heights of difference; asking for more than one
    // leaves room for spacing.
    QVERIFY2(markedLabel->height() > plainLabel->height() + plainLabel->fontMetrics().height(),
             qPrintable(QStringLiteral("%1 vs %2").arg(markedLabel->height()).arg(plainLabel->height())));
}

void MessageDialogTest::longMessageWraps()
{
    QPointer<MessageDialog> shortOne = openDialog(window.get(), QStringLiteral("short"));
    QString words;
    for (int i = 0; i < 40; ++i)
        words += Texts::toolsMissing() + QLatin1Char(' ');
    QPointer<MessageDialog> longOne = openDialog(window.get(), words);
    QLabel *shortLabel = messageLabel(shortOne);
    QLabel *longLabel = messageLabel(longOne);
    QVERIFY(shortLabel && longLabel);
    QVERIFY(longLabel->wordWrap());
    // Wrapped: far narrower than the text on one line, and several lines high.
    QVERIFY(longOne->width() < longLabel->fontMetrics().horizontalAdvance(words) / 4);
    // Less than a quarter of the one-line width means more than four lines, so three line heights
    // over the short message is a low bar.
    QVERIFY2(longLabel->height() > shortLabel->height() + 3 * longLabel->fontMetrics().height(),
             qPrintable(QStringLiteral("%1 vs %2").arg(longLabel->height()).arg(shortLabel->height())));
    QCOMPARE(shownHeight(longOne), longLabel->height() + longOne->buttonBarHeight());
    QVERIFY(longOne->width() >= 400);
}

void MessageDialogTest::looks_data()
{
    // The state of the second of two buttons; the first has the focus as the dialog opens.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("ink");

    const QColor white(0xFF, 0xFF, 0xFF);
    QTest::newRow("idle") << "idle" << QColor(0x33, 0x33, 0x33) << white;
    QTest::newRow("focused") << "focused" << QColor(0x4A, 0x4A, 0x4A) << white;
    // The fill stays that of the idle button; only the grey ink tells the two apart.
    QTest::newRow("disabled") << "disabled" << QColor(0x33, 0x33, 0x33) << QColor(0xAA, 0xAA, 0xAA);
}

// The dialog as drawn over the window, whose sheet reaches it too: light text on dark greys, the buttons on a
// black bar.
void MessageDialogTest::looks()
{
    QFETCH(QString, state);
    QFETCH(QColor, fill);
    QFETCH(QColor, ink);

    window->show();
    QPointer<MessageDialog> dialog = new MessageDialog(window.get());
    dialog->addButton(QStringLiteral("first"), {})->addButton(QStringLiteral("second"), {});
    dialog->showMessage(QStringLiteral("Light on dark"));
    // Without an active window no widget has the focus, and the Tab below would have no receiver.
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QPushButton *second = TestSupport::dialogButton(dialog, QStringLiteral("second"));
    QVERIFY(second);
    if (state == QLatin1String("focused"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (state == QLatin1String("disabled"))
        second->setEnabled(false);
    // Makes sure the wanted state was reached before any colour is judged; opening must not focus
    // the second button.
    QCOMPARE(second->hasFocus(), state == QLatin1String("focused"));

    const TestSupport::Drawn whole(dialog);
    // The corner pixel belongs to the black border; two pixels in, the dialog's own grey has
    // begun.
    QCOMPARE(whole.image().pixelColor(0, 0), QColor(0x00, 0x00, 0x00));
    QCOMPARE(whole.image().pixelColor(2, 2), QColor(0x33, 0x33, 0x33));
    const TestSupport::Drawn message(messageLabel(dialog));
    QVERIFY2(message.inkIs(QColor(0xFF, 0xFF, 0xFF)), qPrintable(message.ink().name()));
    // Between the buttons, the bar.
    QPushButton *first = TestSupport::dialogButton(dialog, QStringLiteral("first"));
    // The smaller right edge is that of the left button in either layout direction: with buttons
    // at 0 to 99 and 110 to 209 it gives 99, and 100 is the first pixel of the gap.
    const int between = std::min(first->geometry().right(), second->geometry().right()) + 1;
    QCOMPARE(TestSupport::Drawn(second->parentWidget())
                 .image()
                 .pixelColor(between, second->geometry().center().y()),
             QColor(0x00, 0x00, 0x00));
    const TestSupport::Drawn button(second);
    QCOMPARE(button.fill(), fill);
    QVERIFY2(button.inkIs(ink), qPrintable(button.ink().name()));
    dialog->close();
}

ZORV_WIDGET_TEST_MAIN(MessageDialogTest)
#include "tst_messagedialog.moc"

void MessageDialogTest::accessibleName()
{
    // A screen reader reads the dialog's name as it opens: the message's words, not its markup.
    QPointer<MessageDialog> dialog = openDialog(window.get(), QStringLiteral("<b>Done</b> at last"));
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(dialog.data());
    QCOMPARE(node->role(), QAccessible::Dialog);
    QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Done at last"));
}

void MessageDialogTest::keyboard_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("withQuietButton");
    // The letters of the callbacks that ran, in order; empty when none did.
    QTest::addColumn<QString>("ran");
    QTest::addColumn<bool>("closed");

    // Buttons "a" and "c" have callbacks; "b", when there, has none and is the one Escape presses.
    QTest::newRow("enter presses the first") << QList<int>{Qt::Key_Return} << true << "a" << true;
    QTest::newRow("keypad enter") << QList<int>{Qt::Key_Enter} << true << "a" << true;
    QTest::newRow("tab twice, enter")
        << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << true << "c" << true;
    // Without "b" one Tab is enough to get from "a" to "c".
    QTest::newRow("tab, space") << QList<int>{Qt::Key_Tab, Qt::Key_Space} << false << "c" << true;
    QTest::newRow("escape presses the quiet one") << QList<int>{Qt::Key_Escape} << true << "" << true;
    // Nothing is there for Escape to press, so the dialog must stay open rather than close without
    // an answer.
    QTest::newRow("escape without a quiet one") << QList<int>{Qt::Key_Escape} << false << "" << false;
}

void MessageDialogTest::keyboard()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, withQuietButton);
    QFETCH(QString, ran);
    QFETCH(bool, closed);

    window->show();
    // The callbacks write to this by reference, which is why a dialog left open is closed before
    // the function ends.
    QString pressed;
    QPointer<MessageDialog> dialog = new MessageDialog(window.get());
    dialog->addButton(QStringLiteral("a"), [&pressed] { pressed += QLatin1Char('a'); });
    if (withQuietButton)
        dialog->addButton(QStringLiteral("b"), {});
    dialog->addButton(QStringLiteral("c"), [&pressed] { pressed += QLatin1Char('c'); });
    dialog->showMessage(QStringLiteral("Which one?"));
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // The dialog opens with the focus on its first button.
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(qobject_cast<QPushButton *>(QApplication::focusWidget())->text(), QStringLiteral("a"));
    // The receiver is looked up anew for each key, since a Tab moves the focus: "a", "b", "c" for
    // the row that ends in Return.
    for (int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(pressed, ran);
    // The pointer is tested first: a closed dialog may already be deleted, and that counts as
    // closed.
    QCOMPARE(dialog && dialog->isVisible(), !closed);
    if (dialog)
        dialog->close();
}

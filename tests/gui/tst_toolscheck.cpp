/*
 * Checks that the window tells the user at start when ffprobe or ffmpeg cannot be found, and that
 * it stays usable. A case first arranges the tools beside the executable and the PATH, then builds
 * a Window and looks for a MessageDialog among its children. The cases remove real entries beside
 * the executable, so restoreTools() runs both before and after them.
 */
#include "core/texts.h"
#include "core/tools/tools.h"

#include "gui/messagedialog.h"
#include "gui/toolscheck.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// Puts a tool back beside the executable even where a test left a folder in its place.
void restoreTools()
{
    for (const QString &name : {QStringLiteral("ffprobe"), QStringLiteral("ffmpeg")}) {
        const QString path = TestSupport::appDir() + QLatin1Char('/') + name + Tools::executableSuffix();
        // isDir() follows links, so a link to a folder would pass as one, and removing it
        // recursively would delete the contents of its target.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
    }
    // Comes after the loop, since a folder still holding the tool's name would be in the way.
    TestSupport::useRealTools();
}

} // namespace

class ToolsCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingTools_data();
    void missingTools();
    void closeButtonDisposes();
};

void ToolsCheckTest::init()
{
    restoreTools();
    TestSupport::removeSettings();
}

void ToolsCheckTest::cleanup()
{
    restoreTools();
    TestSupport::removeSettings();
}

void ToolsCheckTest::missingTools_data()
{
    // The first two columns say what lies beside the executable: "tool", "missing" or "folder".
    // "onPath" lists the tools offered through the PATH, and "told" says whether a message is
    // expected.
    QTest::addColumn<QString>("ffprobe");
    QTest::addColumn<QString>("ffmpeg");
    QTest::addColumn<QStringList>("onPath");
    QTest::addColumn<bool>("told");

    const QStringList none;
    const QStringList both{QStringLiteral("ffprobe"), QStringLiteral("ffmpeg")};
#ifdef Q_OS_WIN
    // The Windows copy is handed out with its own tools and never takes one from the PATH.
    const bool pathIgnored = true;
#else
    // Used directly as the expected "told" value in rows where the PATH fills the gap: where it is
    // ignored, the user must be told.
    const bool pathIgnored = false;
#endif
    QTest::newRow("both present") << "tool"
                                  << "tool" << none << false;
    QTest::newRow("ffprobe missing") << "missing"
                                     << "tool" << none << true;
    QTest::newRow("ffmpeg missing") << "tool"
                                    << "missing" << none << true;
    QTest::newRow("both missing") << "missing"
                                  << "missing" << none << true;
    // The check accepts any entry of that name, a folder too.
    QTest::newRow("ffprobe is a folder") << "folder"
                                         << "tool" << none << false;
    // An installed program has neither beside it and takes the system's.
    QTest::newRow("both on the PATH only") << "missing"
                                           << "missing" << both << pathIgnored;
    // The places may be mixed: each tool is looked up for itself, so one beside the executable and
    // one on the PATH are enough.
    QTest::newRow("ffprobe beside, ffmpeg on the PATH")
        << "tool"
        << "missing" << QStringList{QStringLiteral("ffmpeg")} << pathIgnored;
    QTest::newRow("ffprobe on the PATH, ffmpeg nowhere")
        << "missing"
        << "missing" << QStringList{QStringLiteral("ffprobe")} << true;
}

void ToolsCheckTest::missingTools()
{
    QFETCH(QString, ffprobe);
    QFETCH(QString, ffmpeg);
    QFETCH(QStringList, onPath);
    QFETCH(bool, told);

    // A named object, because the PATH has to stay arranged until the window has made its check.
    const TestSupport::ToolsOnPath path(onPath);
    const QString names[] = {QStringLiteral("ffprobe"), QStringLiteral("ffmpeg")};
    const QString kinds[] = {ffprobe, ffmpeg};
    for (int i = 0; i < 2; ++i) {
        // init() has already put the real tools in place, so there is nothing to do.
        if (kinds[i] == QLatin1String("tool"))
            continue;
        // Needed for "folder" as well: mkdir() fails while the tool still holds the name.
        TestSupport::removeTool(names[i]);
        if (kinds[i] == QLatin1String("folder"))
            QVERIFY(QDir(TestSupport::appDir()).mkdir(names[i] + Tools::executableSuffix()));
    }

    Window window;
    const QList<MessageDialog *> dialogs = window.findChildren<MessageDialog *>();
    // One message at most, even when both tools are missing.
    QCOMPARE(dialogs.size(), told ? 1 : 0);
    // The window stays usable either way.
    QVERIFY(TestSupport::outputButton(&window)->isEnabled());
    QVERIFY(TestSupport::addButton(&window)->isEnabled());
    QVERIFY(TestSupport::settingsPanel(&window)->isEnabled());
    if (!told)
        return;

    MessageDialog *dialog = dialogs.first();
    QVERIFY(dialog->isVisible());
    // As a child of the window, the dialog is destroyed with it if the user never closes it.
    QCOMPARE(dialog->parentWidget(), &window);
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QVERIFY(labels.first()->text().contains(toolsMissingText()));
#ifdef Q_OS_WIN
    QVERIFY(toolsMissingText().contains(QStringLiteral("زیپ")));
#else
    // The zip is the Windows copy's: here the system's package is the advice.
    QVERIFY(toolsMissingText().contains(QStringLiteral("sudo apt install ffmpeg")));
    QVERIFY(!toolsMissingText().contains(QStringLiteral("زیپ")));
#endif
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), Texts::closeButton());
}

void ToolsCheckTest::closeButtonDisposes()
{
    // Without this, an ffmpeg installed on the system could be found outside Windows and no dialog
    // would appear.
    const TestSupport::ToolsOnPath nothingOnPath;
    TestSupport::removeTool(QStringLiteral("ffmpeg"));
    Window window;
    QCOMPARE(window.findChildren<MessageDialog *>().size(), 1);
    // QPointer turns null when the dialog is deleted, which makes the deletion visible without
    // touching freed memory.
    QPointer<MessageDialog> dialog = window.findChild<MessageDialog *>();
    auto *button = dialog->findChild<QPushButton *>();
    QVERIFY(button);

    button->click();
    // The click hides the dialog but must not delete it on the spot, as the button whose signal is
    // being handled is its child.
    QVERIFY(!dialog.isNull());
    QVERIFY(!dialog->isVisible());
    // Deferred deletions normally wait for control to return to the event loop, which a test
    // function does not do, so they are delivered here by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    QVERIFY(window.findChildren<MessageDialog *>().isEmpty());
    QVERIFY(TestSupport::outputButton(&window)->isEnabled());
}

ZORV_WIDGET_TEST_MAIN(ToolsCheckTest)
#include "tst_toolscheck.moc"

/*
 * Checks that child processes started through ToolProcess run at the lowest priority when the idle
 * option is on, while the test's own process keeps its niceness. The option is set through the
 * window's check box or read from stored settings, and a child then reports its niceness back. The
 * option and the settings outlive a window, so init and cleanup reset both around every row.
 */
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/tools/toolprocess.h"

#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QCheckBox>
#include <QSettings>
#include <QTest>

#include <memory>
#include <sys/resource.h>

namespace {

int ownNice() { return getpriority(PRIO_PROCESS, 0); }

// Niceness of a process that a ToolProcess made, as the process itself reports it.
int childNice(ToolProcess &process)
{
    // Without arguments this command prints the niceness it runs at.
    process.start(QStringLiteral("nice"), QStringList());
    // A niceness lies between -20 and 19, so -100 can't match any expected value.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -100;
    bool ok = false;
    const int nice = process.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? nice : -100;
}

} // namespace

class IdlePriorityTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void toolsFollowTheOption_data();
    void toolsFollowTheOption();
    void storedIdleAppliesAtStart();

private:
    // Measured anew in init instead of taken as 0, since the tests may themselves be started at
    // another niceness.
    int startNice = 0;
};

void IdlePriorityTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    Priority::setIdle(false);
    startNice = ownNice();
}

void IdlePriorityTest::cleanup()
{
    Priority::setIdle(false);
    TestSupport::removeSettings();
    // The program never lowers its own priority: it could not raise it again.
    QCOMPARE(ownNice(), startNice);
}

void IdlePriorityTest::toolsFollowTheOption_data()
{
    QTest::addColumn<bool>("tickedFirst");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("createdBeforeChange");
    QTest::addColumn<bool>("low");

    QTest::newRow("ticked") << false << true << false << true;
    QTest::newRow("unticked again") << true << false << false << false;
    QTest::newRow("left off") << false << false << false << false;
    // A process takes the option as it stood when it was created.
    QTest::newRow("created before ticking") << false << true << true << false;
    QTest::newRow("created before unticking") << true << false << true << true;
}

void IdlePriorityTest::toolsFollowTheOption()
{
    QFETCH(bool, tickedFirst);
    QFETCH(bool, ticked);
    QFETCH(bool, createdBeforeChange);
    QFETCH(bool, low);

    Window window;
    auto *idle = window.findChild<QCheckBox *>(QStringLiteral("idleCheck"));
    QVERIFY(idle);
    idle->setChecked(tickedFirst);
    std::unique_ptr<ToolProcess> early;
    // Made between the two changes of the box, so it sees only tickedFirst.
    if (createdBeforeChange)
        early = std::make_unique<ToolProcess>();
    idle->setChecked(ticked);
    QCOMPARE(Priority::isIdle(), ticked);
    QCOMPARE(window.settingsStore()->value(Keys::idle()).toBool(), ticked);

    ToolProcess late;
    ToolProcess &process = createdBeforeChange ? *early : late;
    // 19 is the end of the scale and holds whatever startNice is; without the option the child
    // inherits ours.
    QCOMPARE(childNice(process), low ? 19 : startNice);
    QCOMPARE(ownNice(), startNice);
}

void IdlePriorityTest::storedIdleAppliesAtStart()
{
    // Written before the window is made, which reads it; init left the flag off, so a true one
    // comes from there.
    TestSupport::writeSettings("[conf]\nidle=true\n");
    Window window;
    QVERIFY(window.findChild<QCheckBox *>(QStringLiteral("idleCheck"))->isChecked());
    QVERIFY(Priority::isIdle());
    ToolProcess process;
    QCOMPARE(childNice(process), 19);
    QCOMPARE(ownNice(), startNice);
}

ZORV_WIDGET_TEST_MAIN(IdlePriorityTest)
#include "tst_idlepriority.moc"

/*
 * Ticks the idle box in a window and reads the result back from three places: the program's own
 * flag, the settings store and the system's priority class. That class belongs to the whole
 * process and outlives a window, so each test starts and ends by setting it back.
 */
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/system/platform.h"
#include "core/tools/toolprocess.h"

#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QCheckBox>
#include <QTest>

// The idle option on Windows lowers the whole program's priority class, which every tool it starts then
// inherits; the class is read back from the system. (Elsewhere the tools are lowered one by one, which the
// idle priority test covers.)
class PriorityClassTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void followsTheOption_data();
    void followsTheOption();
    void storedIdleAppliesAtStart();
};

void PriorityClassTest::initTestCase()
{
#ifndef Q_OS_WIN
    // A skip in initTestCase skips the whole class.
    QSKIP("the priority class is Windows' own");
#endif
}

void PriorityClassTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    Priority::setIdle(false);
    // If the process does not start out at the normal class, the later comparisons prove nothing.
    QCOMPARE(Platform::priorityClass(), Platform::PriorityClass::Normal);
}

void PriorityClassTest::cleanup()
{
    Priority::setIdle(false);
    TestSupport::removeSettings();
}

void PriorityClassTest::followsTheOption_data()
{
    // The state the box is brought to before the change under test.
    QTest::addColumn<bool>("tickedFirst");
    QTest::addColumn<bool>("ticked");

    QTest::newRow("ticked") << false << true;
    QTest::newRow("unticked again") << true << false;
    // Here and in "ticked twice" the second setChecked changes nothing and so sends no signal; the
    // class must simply hold.
    QTest::newRow("left off") << false << false;
    QTest::newRow("ticked twice") << true << true;
}

void PriorityClassTest::followsTheOption()
{
    QFETCH(bool, tickedFirst);
    QFETCH(bool, ticked);

    Window window;
    auto *idle = window.findChild<QCheckBox *>(QStringLiteral("idleCheck"));
    QVERIFY(idle);
    idle->setChecked(tickedFirst);
    QCOMPARE(Platform::priorityClass(),
             tickedFirst ? Platform::PriorityClass::Idle : Platform::PriorityClass::Normal);
    idle->setChecked(ticked);
    QCOMPARE(Priority::isIdle(), ticked);
    QCOMPARE(window.settingsStore()->value(Keys::idle()).toBool(), ticked);
    QCOMPARE(Platform::priorityClass(),
             ticked ? Platform::PriorityClass::Idle : Platform::PriorityClass::Normal);
}

void PriorityClassTest::storedIdleAppliesAtStart()
{
    // Written before the window is built. As init has just set the normal class, the idle one can
    // only come from the window's start.
    TestSupport::writeSettings("[conf]\nidle=true\n");
    Window window;
    QVERIFY(window.findChild<QCheckBox *>(QStringLiteral("idleCheck"))->isChecked());
    QCOMPARE(Platform::priorityClass(), Platform::PriorityClass::Idle);
}

ZORV_WIDGET_TEST_MAIN(PriorityClassTest)
#include "tst_priorityclass.moc"

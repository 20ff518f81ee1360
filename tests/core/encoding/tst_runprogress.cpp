#include "core/encoding/runprogress.h"

#include <QTest>

Q_DECLARE_METATYPE(std::vector<RunShare>)
Q_DECLARE_METATYPE(OutsideProgress)

namespace {

using State = OutsideProgress::State;

// Events as letters: s started, a advanced (to the next figure), p paused, r resumed, o succeeded,
// f failed, x stopped, m moment over, l looked.
RunEvent eventFor(char letter)
{
    switch (letter) {
    case 's':
        return RunEvent::Started;
    case 'p':
        return RunEvent::Paused;
    case 'r':
        return RunEvent::Resumed;
    case 'o':
        return RunEvent::Succeeded;
    case 'f':
        return RunEvent::Failed;
    case 'x':
        return RunEvent::Stopped;
    case 'm':
        return RunEvent::MomentOver;
    case 'l':
        return RunEvent::Looked;
    default:
        return RunEvent::Advanced;
    }
}

} // namespace

// The run's progress as the taskbar and the launcher show it.
class RunProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void share_data();
    void share();
    void events_data();
    void events();
};

void RunProgressTest::share_data()
{
    QTest::addColumn<std::vector<RunShare>>("shares");
    QTest::addColumn<int>("permille");
    QTest::newRow("nothing") << std::vector<RunShare>{} << 0;
    QTest::newRow("not started") << std::vector<RunShare>{{60, -1, false}, {40, -1, false}} << 0;
    // Weighed by length: half of the long one is more than all of the short one.
    QTest::newRow("half of the first") << std::vector<RunShare>{{60, 500, false}, {40, -1, false}} << 300;
    QTest::newRow("first done") << std::vector<RunShare>{{60, 1000, true}, {40, -1, false}} << 600;
    // A job that failed half-way counts whole: the run is past it.
    QTest::newRow("failed half-way") << std::vector<RunShare>{{60, 500, true}, {40, 250, false}} << 700;
    QTest::newRow("all done") << std::vector<RunShare>{{60, 1000, true}, {40, 0, true}} << 1000;
    QTest::newRow("no length") << std::vector<RunShare>{{0, 500, false}} << 0;
    // A progress past the end (a file longer than its probe said) is whole, not more.
    QTest::newRow("past the end") << std::vector<RunShare>{{10, 1500, false}, {10, -1, false}} << 500;
    // Hours of material in thousands of files do not overflow.
    QTest::newRow("long") << std::vector<RunShare>(5000, RunShare{36000, 999, false}) << 999;
}

void RunProgressTest::share()
{
    QFETCH(std::vector<RunShare>, shares);
    QFETCH(int, permille);
    QCOMPARE(runProgress(shares), permille);
}

void RunProgressTest::events_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QList<int>>("figures"); // for each 'a', in turn
    QTest::addColumn<bool>("away");
    QTest::addColumn<OutsideProgress>("shown");
    QTest::newRow("idle") << "" << QList<int>() << false << OutsideProgress{};
    QTest::newRow("started") << "s" << QList<int>() << false << OutsideProgress{State::Normal, 0, false};
    QTest::newRow("running") << "saa" << QList<int>{250, 400} << false
                             << OutsideProgress{State::Normal, 400, false};
    QTest::newRow("paused") << "sap" << QList<int>{250} << false
                            << OutsideProgress{State::Paused, 250, false};
    QTest::newRow("resumed") << "sapra" << QList<int>{250, 300} << false
                             << OutsideProgress{State::Normal, 300, false};
    QTest::newRow("succeeded, looking") << "sao" << QList<int>{1000} << false << OutsideProgress{};
    QTest::newRow("succeeded, away") << "sao" << QList<int>{1000} << true
                                     << OutsideProgress{State::Hidden, 0, true};
    QTest::newRow("away, then back") << "saol" << QList<int>{1000} << true << OutsideProgress{};
    QTest::newRow("failed") << "saf" << QList<int>{900} << false
                            << OutsideProgress{State::Error, 1000, false};
    QTest::newRow("failed, moment over") << "safm" << QList<int>{900} << false << OutsideProgress{};
    QTest::newRow("stopped") << "sax" << QList<int>{500} << false << OutsideProgress{};
    QTest::newRow("stopped while paused") << "sapx" << QList<int>{500} << false << OutsideProgress{};
    // A late report after the end shows no bar again.
    QTest::newRow("report after the end") << "saoa" << QList<int>{1000, 1000} << false << OutsideProgress{};
    QTest::newRow("pause before start") << "p" << QList<int>() << false << OutsideProgress{};
    QTest::newRow("figure out of range")
        << "sa" << QList<int>{1200} << false << OutsideProgress{State::Normal, 1000, false};
}

void RunProgressTest::events()
{
    QFETCH(QString, events);
    QFETCH(QList<int>, figures);
    QFETCH(bool, away);
    QFETCH(OutsideProgress, shown);
    OutsideProgress now;
    for (const QChar letter : events) {
        const RunEvent event = eventFor(letter.toLatin1());
        now = outsideProgress(now, event, event == RunEvent::Advanced ? figures.takeFirst() : 0, away);
    }
    QCOMPARE(now, shown);
}

QTEST_GUILESS_MAIN(RunProgressTest)
#include "tst_runprogress.moc"

#include "core/system/quitsignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

volatile sig_atomic_t caughtByOwnHandler = 0;

void ownHandler(int number) { caughtByOwnHandler = number; }

// Puts back the disposition a test changed, whatever the test's outcome.
class Disposition
{
public:
    Disposition(int number, void (*handler)(int)) : number(number)
    {
        struct sigaction action;
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(number, &action, &previous);
    }
    ~Disposition() { sigaction(number, &previous, nullptr); }

private:
    int number;
    struct sigaction previous;
};

// The sockets the process holds, as /proc names them ("socket:[1234]").
QSet<QString> openSockets()
{
    QSet<QString> sockets;
    const QFileInfoList entries = QDir(QStringLiteral("/proc/self/fd"))
                                      .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString target = QFile::symLinkTarget(entry.filePath());
        const int at = target.indexOf(QLatin1String("socket:"));
        if (at >= 0)
            sockets.insert(target.mid(at));
    }
    return sockets;
}

} // namespace

class QuitSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void delivered_data();
    void delivered();
    void everySignalCounts();
    void ignoredStaysIgnored();
    void handlersComeBack();
    void oneInstanceAtATime();
    void toolsDoNotInherit();
};

void QuitSignalsTest::delivered_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void QuitSignalsTest::delivered()
{
    QFETCH(int, number);
    QuitSignals quitSignals;
    QVERIFY(quitSignals.isActive());
    QSignalSpy spy(&quitSignals, &QuitSignals::received);

    // The process survives the signal: were the handler not in place, the test would end here.
    QCOMPARE(raise(number), 0);
    // The handler only writes; the signal reaches the program on the event loop.
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), number);
}

void QuitSignalsTest::everySignalCounts()
{
    QuitSignals quitSignals;
    QSignalSpy spy(&quitSignals, &QuitSignals::received);
    const QList<int> sent{SIGINT, SIGINT, SIGTERM, SIGHUP};
    for (const int number : sent)
        QCOMPARE(raise(number), 0);
    QTRY_COMPARE(spy.count(), sent.size());
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(spy.at(i).first().toInt(), sent.at(i));
}

void QuitSignalsTest::ignoredStaysIgnored()
{
    const Disposition ignored(SIGHUP, SIG_IGN);
    QuitSignals quitSignals;
    QSignalSpy spy(&quitSignals, &QuitSignals::received);
    QCOMPARE(raise(SIGHUP), 0);
    // Both would come through the one socket in the order they were raised, so once the second is here a
    // caught first one would be too.
    QCOMPARE(raise(SIGTERM), 0);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), int(SIGTERM));
}

void QuitSignalsTest::handlersComeBack()
{
    const Disposition own(SIGINT, ownHandler);
    caughtByOwnHandler = 0;
    {
        QuitSignals quitSignals;
        QSignalSpy spy(&quitSignals, &QuitSignals::received);
        QCOMPARE(raise(SIGINT), 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(int(caughtByOwnHandler), 0);
    }
    QCOMPARE(raise(SIGINT), 0);
    QCOMPARE(int(caughtByOwnHandler), int(SIGINT));

    // And a later instance takes them over again.
    caughtByOwnHandler = 0;
    QuitSignals again;
    QSignalSpy spy(&again, &QuitSignals::received);
    QCOMPARE(raise(SIGINT), 0);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(int(caughtByOwnHandler), 0);
}

void QuitSignalsTest::oneInstanceAtATime()
{
    QuitSignals first;
    QSignalSpy firstSpy(&first, &QuitSignals::received);
    {
        QuitSignals second;
        QVERIFY(!second.isActive());
        QSignalSpy secondSpy(&second, &QuitSignals::received);
        QCOMPARE(raise(SIGTERM), 0);
        QTRY_COMPARE(firstSpy.count(), 1);
        QCOMPARE(secondSpy.count(), 0);
    }
    // The inactive one's end leaves the handlers with the first.
    QVERIFY(first.isActive());
    QCOMPARE(raise(SIGTERM), 0);
    QTRY_COMPARE(firstSpy.count(), 2);
}

void QuitSignalsTest::toolsDoNotInherit()
{
    if (!QFileInfo::exists(QStringLiteral("/proc/self/fd")))
        QSKIP("no /proc here");
    const QSet<QString> before = openSockets();
    QuitSignals quitSignals;
    const QSet<QString> pair = openSockets() - before;
    QCOMPARE(pair.size(), 2);

    // A tool that held the pair open would keep it alive after the program.
    QProcess child;
    child.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("for f in /proc/self/fd/*; do readlink \"$f\"; done")});
    QVERIFY(child.waitForFinished());
    const QString inherited = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY(inherited.contains(QLatin1String("pipe:")));
    for (const QString &socket : pair)
        QVERIFY2(!inherited.contains(socket), qPrintable(socket));
}

QTEST_GUILESS_MAIN(QuitSignalsTest)
#include "tst_quitsignals.moc"

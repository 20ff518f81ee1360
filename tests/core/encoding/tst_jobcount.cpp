#include "core/encoding/jobcount.h"
#include "core/settings/settingsstore.h"
#include "core/system/platform.h"

#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// How many jobs a run keeps in hand: the settings file's value as the program reads it, and the automatic
// count from the machine's processors and memory; and the video encoder's threads each job then gets.
class JobCountTest : public QObject
{
    Q_OBJECT

private slots:
    void fromSettingsFile_data();
    void fromSettingsFile();
    void automatic_data();
    void automatic();
    void setting_data();
    void setting();
    void encoderThreads_data();
    void encoderThreads();
    void jobsAtOnce_data();
    void jobsAtOnce();
};

void JobCountTest::fromSettingsFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("jobs"); // 0: automatic

    QTest::newRow("no key") << QByteArray("[conf]\nvidq=3\n") << 0;
    QTest::newRow("0") << QByteArray("[conf]\njobs=0\n") << 0;
    QTest::newRow("1") << QByteArray("[conf]\njobs=1\n") << 1;
    QTest::newRow("64") << QByteArray("[conf]\njobs=64\n") << 64;
    // Out of range: the nearest end, as for the other keys; 0 alone stands for the automatic count.
    QTest::newRow("65") << QByteArray("[conf]\njobs=65\n") << 64;
    QTest::newRow("far above") << QByteArray("[conf]\njobs=100000\n") << 64;
    QTest::newRow("-1") << QByteArray("[conf]\njobs=-1\n") << 1;
    // A text that is not a number reads as 0 first.
    QTest::newRow("a text") << QByteArray("[conf]\njobs=many\n") << 0;
    QTest::newRow("other section") << QByteArray("[other]\njobs=5\n") << 0;
}

void JobCountTest::fromSettingsFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, jobs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZorvEncoder.ini"));
    QVERIFY(TestSupport::writeFile(path, ini));
    QCOMPARE(SettingsStore(path).jobs(), jobs);
}

void JobCountTest::automatic_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<qint64>("memoryMiB"); // available; -1: not known
    QTest::addColumn<int>("jobs");

    // One job per core while each has 512 MiB of the available memory: its peak and as much again.
    QTest::newRow("2 cores, 8 GiB") << 2 << qint64(8192) << 2;
    QTest::newRow("2 cores, 1 GiB") << 2 << qint64(1024) << 2;
    QTest::newRow("8 cores, 16 GiB") << 8 << qint64(16384) << 8;
    QTest::newRow("8 cores, 4 GiB") << 8 << qint64(4096) << 8;
    QTest::newRow("16 cores, 8 GiB") << 16 << qint64(8192) << 16;
    QTest::newRow("64 cores, 32 GiB") << 64 << qint64(32768) << 64;
    // Memory short of that: fewer jobs than cores.
    QTest::newRow("8 cores, 3 GiB") << 8 << qint64(3072) << 6;
    QTest::newRow("16 cores, 2 GiB") << 16 << qint64(2048) << 4;
    QTest::newRow("64 cores, 16 GiB") << 64 << qint64(16384) << 32;
    QTest::newRow("2 cores, 1023 MiB") << 2 << qint64(1023) << 1;
    // Always one, never more than the most a run takes.
    QTest::newRow("2 cores, 300 MiB") << 2 << qint64(300) << 1;
    QTest::newRow("2 cores, nothing available") << 2 << qint64(0) << 1;
    QTest::newRow("256 cores, 1 TiB") << 256 << qint64(1048576) << 64;
    // What cannot be read does not hold the count back, nor make it 0.
    QTest::newRow("8 cores, memory unknown") << 8 << qint64(-1) << 8;
    QTest::newRow("cores unknown") << 0 << qint64(8192) << 1;
}

void JobCountTest::automatic()
{
    QFETCH(int, cores);
    QFETCH(qint64, memoryMiB);
    QFETCH(int, jobs);

    const long long bytes = memoryMiB < 0 ? -1 : memoryMiB * 1024 * 1024;
    QCOMPARE(automaticJobCount(cores, bytes), jobs);
}

void JobCountTest::setting_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("jobs"); // -1: the automatic count of this machine

    QTest::newRow("automatic") << 0 << -1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("5") << 5 << 5;
    QTest::newRow("64") << 64 << 64;
    QTest::newRow("above") << 65 << 64;
    QTest::newRow("below") << -2 << 1;
}

void JobCountTest::setting()
{
    QFETCH(int, setting);
    QFETCH(int, jobs);

    const int count = jobCountFor(setting);
    if (jobs >= 0) {
        QCOMPARE(count, jobs);
        return;
    }
    // This machine's own figures go through the rule: read, they give at least one job and no more than
    // its processors.
    const int cores = Platform::logicalCores();
    QVERIFY(cores >= 1);
#ifdef Q_OS_LINUX
    QVERIFY(Platform::availableMemory() > 0);
#endif
    QVERIFY2(count >= 1 && count <= std::min(cores, maxJobs), qPrintable(QString::number(count)));
}

void JobCountTest::encoderThreads_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("threads"); // 0: x264's own choice

    QTest::newRow("one job, 2 cores") << 2 << 1 << 0;
    QTest::newRow("one job, 64 cores") << 64 << 1 << 0;
    QTest::newRow("a job per core, 2") << 2 << 2 << 1;
    QTest::newRow("a job per core, 16") << 16 << 16 << 1;
    QTest::newRow("2 jobs, 16 cores") << 16 << 2 << 0;
    QTest::newRow("7 jobs, 8 cores") << 8 << 7 << 0;
    QTest::newRow("more jobs than cores") << 2 << 3 << 1;
    QTest::newRow("cores not known") << 0 << 4 << 1;
}

void JobCountTest::encoderThreads()
{
    QFETCH(int, cores);
    QFETCH(int, jobs);
    QFETCH(int, threads);

    QCOMPARE(::encoderThreads(cores, jobs), threads);
}

void JobCountTest::jobsAtOnce_data()
{
    QTest::addColumn<int>("inHand"); // the job starting included
    QTest::addColumn<int>("toStart");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("atOnce");

    QTest::newRow("a lone file") << 1 << 0 << 15 << 1;
    QTest::newRow("a small batch, all started") << 4 << 0 << 15 << 4;
    QTest::newRow("a small batch, the first starting") << 1 << 3 << 15 << 4;
    QTest::newRow("a large batch: the limit") << 1 << 29 << 15 << 15;
    QTest::newRow("the last of a large batch, the others in hand") << 15 << 0 << 15 << 15;
    QTest::newRow("the last, the others ended") << 1 << 0 << 15 << 1;
    // A limit lowered during the run leaves more in hand than it allows.
    QTest::newRow("more in hand than the limit") << 4 << 2 << 2 << 2;
    QTest::newRow("entries still to start not known") << 1 << -1 << 4 << 1;
}

void JobCountTest::jobsAtOnce()
{
    QFETCH(int, inHand);
    QFETCH(int, toStart);
    QFETCH(int, limit);
    QFETCH(int, atOnce);

    QCOMPARE(::jobsAtOnce(inHand, toStart, limit), atOnce);
}

QTEST_GUILESS_MAIN(JobCountTest)
#include "tst_jobcount.moc"

// The file list as a Qt model: every change it makes (rows added, probed, rejected, moved, removed, reset for
// a run) keeps to the rules views rely on, as QAbstractItemModelTester checks them at each signal.
#include "core/filelist/filelist.h"

#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class FileListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsTheModelRules();
};

void FileListModelTest::initTestCase()
{
    // Every other file is found; the rest are refused by their probe.
    const QByteArray report = TestSupport::probeReport(
        "2.000000", {R"({"codec_type":"audio","codec_name":"aac","channels":2,"sample_rate":"48000"})"});
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"),
                                "if-args-contain bad\nexit 1\nstdout " +
                                    TestSupport::fakeWord(QString::fromUtf8(report)) + "\nexit 0\n");
}

void FileListModelTest::keepsTheModelRules()
{
    FileList files;
    QAbstractItemModelTester tester(&files, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString kind = i % 2 ? QStringLiteral("bad") : QStringLiteral("good");
        paths << QStringLiteral("/media/%1%2.mp4").arg(kind).arg(i);
    }
    QCOMPARE(files.append(paths), 6);
    QCOMPARE(files.append({paths.first()}), 0);
    QVERIFY(files.appendRejected(QStringLiteral("/media/caf\\xe9.mp4"), QStringLiteral("rejected")));
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::allProbed(files), 30000);
    QCOMPARE(files.rowCount(), 7);
    QVERIFY(!files.at(0).invalid);
    QVERIFY(files.at(1).invalid);

    const quint64 first = files.at(0).id;
    QVERIFY(files.move(first, 4));
    QCOMPARE(files.at(4).id, first);
    QVERIFY(files.move(first, 0));
    QVERIFY(!files.move(first, 0));
    files.setProgress(first, 500);
    files.resetForRun();
    files.remove(files.at(3).id);
    files.remove(files.at(files.count() - 1).id);
    QCOMPARE(files.rowCount(), 5);
    while (files.count() > 0)
        files.remove(files.at(0).id);
    QCOMPARE(files.rowCount(), 0);
}

QTEST_GUILESS_MAIN(FileListModelTest)
#include "tst_filelistmodel.moc"

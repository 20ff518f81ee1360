// The file list as a Qt model: every change it makes (rows added, probed, rejected, moved, removed, reset for
// a run) keeps to the rules views rely on, as QAbstractItemModelTester checks them at each signal.
#include "core/filelist/filelist.h"

#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <functional>

class FileListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsTheModelRules();
    void runChangesTellTheirRow();
    void removalsWhileProbing();
};

namespace {

QStringList mediaPaths(const QString &kind, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("/media/%1%2.mp4").arg(kind).arg(i);
    return paths;
}

// The rows that the model said changed since the spy was last cleared, in order.
QList<int> changedRows(QSignalSpy &spy)
{
    QList<int> rows;
    for (const QList<QVariant> &signal : qAsConst(spy)) {
        const QModelIndex first = signal.at(0).toModelIndex();
        const QModelIndex last = signal.at(1).toModelIndex();
        for (int row = first.row(); row <= last.row(); ++row)
            rows << row;
    }
    spy.clear();
    return rows;
}

} // namespace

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

// A run changes its entries by id while the user reorders the rows still waiting and removes others: each
// change names the row the entry stands in now, so that a view never repaints a neighbour.
void FileListModelTest::runChangesTellTheirRow()
{
    FileList files;
    QAbstractItemModelTester tester(&files, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(files.append(mediaPaths(QStringLiteral("good"), 5)), 5);
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::allProbed(files), 30000);
    QSignalSpy changes(&files, &QAbstractItemModel::dataChanged);

    files.resetForRun();
    QCOMPARE(changedRows(changes), QList<int>({0, 1, 2, 3, 4}));
    QCOMPARE(files.pendingCount(), 5);

    // The first row is in hand; a row further down is moved ahead of the other waiting ones.
    const quint64 inHand = files.at(0).id;
    const quint64 moved = files.at(3).id;
    QVERIFY(files.move(moved, 1));
    QCOMPARE(files.rowOf(moved), 1);
    QCOMPARE(changedRows(changes), QList<int>());

    const QList<std::function<void(quint64)>> steps = {
        [&](quint64 id) { files.setMeasuring(id, true); },
        [&](quint64 id) { files.setProgress(id, 250); },
        [&](quint64 id) {
            files.setPace(id, EncodePace{2.5, 40});
        },
        [&](quint64 id) { files.showMessage(id, QStringLiteral("warning")); },
        [&](quint64 id) {
            JobNotes notes;
            notes.outputShorter = true;
            files.setNotes(id, notes);
        },
        [&](quint64 id) { files.markDone(id); },
    };
    for (const auto &step : steps) {
        step(moved);
        QCOMPARE(changedRows(changes), QList<int>{1});
    }
    QVERIFY(files.at(1).done);
    QVERIFY(files.at(1).message.isEmpty());
    QCOMPARE(files.pendingCount(), 4);

    // The job in hand goes on while the rows above it leave and a waiting row moves to the end.
    files.remove(moved);
    QCOMPARE(files.rowOf(inHand), 0);
    const quint64 last = files.at(1).id;
    QVERIFY(files.move(last, files.count() - 1));
    files.setProgress(inHand, 900);
    QCOMPARE(changedRows(changes), QList<int>{0});
    files.keepFinished(last);
    QCOMPARE(changedRows(changes), QList<int>{files.count() - 1});
    QCOMPARE(files.at(files.count() - 1).progress, 1000);
    files.markDone(inHand);
    QCOMPARE(changedRows(changes), QList<int>{0});
    QCOMPARE(files.pendingCount(), 2);

    // The next run starts every entry afresh but the one an earlier run finished.
    files.resetForRun();
    QCOMPARE(changedRows(changes), QList<int>({0, 1, 2}));
    QCOMPARE(files.pendingCount(), 3);
    QVERIFY(files.at(files.count() - 1).done);
}

// Rows leave and move while their probes are still queued or running: the probes that end afterwards touch
// only the entries still listed, at the rows they stand in then.
void FileListModelTest::removalsWhileProbing()
{
    FileList files;
    QAbstractItemModelTester tester(&files, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy ended(&files, &FileList::probeEnded);
    QCOMPARE(files.append(mediaPaths(QStringLiteral("good"), 8)), 8);
    const quint64 removedFirst = files.at(0).id;
    const quint64 removedLast = files.at(7).id;
    const quint64 moved = files.at(5).id;
    files.remove(removedFirst);
    files.remove(removedLast);
    QVERIFY(files.move(moved, 0));
    QCOMPARE(files.rowCount(), 6);

    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::allProbed(files), 30000);
    QCOMPARE(files.rowOf(moved), 0);
    QSet<quint64> endedIds;
    for (const QList<QVariant> &signal : qAsConst(ended))
        endedIds.insert(signal.at(0).toULongLong());
    QVERIFY(!endedIds.contains(removedFirst));
    QVERIFY(!endedIds.contains(removedLast));
    QCOMPARE(endedIds.size(), 6);
    for (int row = 0; row < files.count(); ++row) {
        QVERIFY(!files.at(row).invalid);
        QCOMPARE(files.at(row).duration, 2);
    }
}

QTEST_GUILESS_MAIN(FileListModelTest)
#include "tst_filelistmodel.moc"

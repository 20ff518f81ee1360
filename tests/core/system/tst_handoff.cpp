#include "core/system/handoff.h"

#include "support/testsupport.h"

#include <QDir>
#include <QLockFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

class TestHandoff : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void rejected_data();
    void rejected();
    void folderName();
    void messageOrder();

    void laterCopyHandsItsFilesToTheWindow();
    void filesArriveInTheOrderTheyWereSent();
    void aCopyHandingOverWaitsUntilTheWindowTakesTheFiles();
    void aCopyBecomesTheWindowWhenNoneIsOpen_data();
    void aCopyBecomesTheWindowWhenNoneIsOpen();
    void anUnansweredCopyTakesBackItsFiles();
    void foldersKeepCopiesApart();
};

void TestHandoff::roundTrip_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("none") << QStringList();
    QTest::newRow("one") << QStringList{QStringLiteral("/home/u/a.mp4")};
    QTest::newRow("Persian, spaces and order")
        << QStringList{QStringLiteral("C:/ویدیو ها/درس ۲.mkv"), QStringLiteral("C:/a b/c.mp3"),
                       QStringLiteral("C:/ویدیو ها/درس ۱.mkv")};
    // A Linux file name may hold a line break; only NUL is impossible.
    QTest::newRow("line break in a name")
        << QStringList{QStringLiteral("/tmp/a\nb.mp4"), QStringLiteral("/x")};
    // The longest path any system takes, in letters of three UTF-8 bytes each.
    QTest::newRow("longest path") << QStringList{QLatin1Char('/') +
                                                 QString(Handoff::maxPathLength - 1, QChar(0x0641))};
}

void TestHandoff::roundTrip()
{
    QFETCH(QStringList, paths);
    const auto decoded = Handoff::decode(Handoff::encode(paths));
    QVERIFY(decoded.has_value());
    QCOMPARE(*decoded, paths);
}

void TestHandoff::rejected_data()
{
    QTest::addColumn<QByteArray>("message");
    const QByteArray whole = Handoff::encode({QStringLiteral("/a.mp4"), QStringLiteral("/b.mp4")});
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("another program's file") << QByteArrayLiteral("/a.mp4\n/b.mp4\n");
    QTest::newRow("cut short in the last path") << whole.left(whole.size() - 3);
    QTest::newRow("cut short before the last NUL") << whole.left(whole.size() - 1);
    QTest::newRow("an empty path") << whole + QByteArray(1, '\0');
    QTest::newRow("another version") << QByteArrayLiteral("ZorvEncoder files 2\n/a.mp4") +
                                            QByteArray(1, '\0');
    // A path no system takes: held as rows, a planted 50 MB one grew the window by gigabytes.
    const QByteArray start = Handoff::encode({});
    QTest::newRow("a path longer than any system's")
        << start + "/" + QByteArray(Handoff::maxPathLength, 'a') + QByteArray(1, '\0');
    QTest::newRow("a path of many megabytes")
        << start + "/" + QByteArray(50 << 20, 'a') + QByteArray(1, '\0');
    // Three bytes a letter in UTF-8, one unit in UTF-16: under the cap in units although over it in bytes.
    QTest::newRow("Persian letters past the cap")
        << start + "/" + QString(Handoff::maxPathLength, QChar(0x0641)).toUtf8() + QByteArray(1, '\0');
}

void TestHandoff::rejected()
{
    QFETCH(QByteArray, message);
    QVERIFY(!Handoff::decode(message).has_value());
}

void TestHandoff::folderName()
{
    const QString file = QStringLiteral("/opt/zorv/ZorvEncoder.ini");
    const QString name = Handoff::folderName(file, false);
    QVERIFY(name.startsWith(QStringLiteral("ZorvEncoder-")));
    // The path is only text here and need not exist; "." and ".." have to be resolved before the
    // name is formed.
    QCOMPARE(Handoff::folderName(QStringLiteral("/opt/zorv/../zorv/./ZorvEncoder.ini"), false), name);
    QVERIFY(Handoff::folderName(QStringLiteral("/opt/other/ZorvEncoder.ini"), false) != name);
    QVERIFY(Handoff::folderName(QStringLiteral("/opt/Zorv/ZorvEncoder.ini"), false) != name);
    // The flag decides whether case counts: with true both spellings share one folder, with false
    // (above) they get two.
    QCOMPARE(Handoff::folderName(QStringLiteral("/opt/Zorv/ZORVENCODER.ini"), true),
             Handoff::folderName(file, true));
}

void TestHandoff::messageOrder()
{
    // Sorted as text, the names keep the order of the times even where the number of digits changes.
    const QString early = Handoff::messageName(999, 42, 0);
    // The second number falls from 42 to 7 while the time rises, so the time has to outweigh it in
    // the sorting.
    const QString later = Handoff::messageName(1000, 7, 0);
    const QString sameTimeNextSerial = Handoff::messageName(1000, 7, 1);
    // Given out of order and mixed with a lock file and an unfinished .tmp file, both of which
    // must be left out.
    const QStringList names{sameTimeNextSerial, QStringLiteral("window.lock"), later,
                            QStringLiteral("x.files.tmp"), early};
    QCOMPARE(Handoff::messagesInOrder(names), (QStringList{early, later, sameTimeNextSerial}));
}

namespace {
// What a window received, from whichever thread it runs in.
struct Received
{
    // Guards messages, which the window's thread may append to while the test reads.
    QMutex mutex;
    QList<QStringList> messages;
    QList<QStringList> all()
    {
        // The copy is made under the lock, so the caller compares a snapshot that cannot change
        // meanwhile.
        QMutexLocker locker(&mutex);
        return messages;
    }
};
void collect(HandoffPoint &point, Received &received)
{
    // A direct connection records the paths in the emitting thread before the signal returns. The
    // lambda holds received by reference, so it must exist for as long as point can emit.
    QObject::connect(
        &point, &HandoffPoint::arrived, &point,
        [&received](const QStringList &paths) {
            QMutexLocker locker(&received.mutex);
            received.messages << paths;
        },
        Qt::DirectConnection);
}
QStringList messageFiles(const QString &folder)
{
    // The folder also holds window.lock; filtering by message name lets a test expect "empty"
    // while a window is open.
    return Handoff::messagesInOrder(QDir(folder).entryList(QDir::Files));
}
} // namespace

void TestHandoff::laterCopyHandsItsFilesToTheWindow()
{
    QTemporaryDir dir;
    HandoffPoint window(dir.path());
    Received received;
    collect(window, received);
    QVERIFY(window.claim());
    QVERIFY(window.isWindow());

    HandoffPoint later(dir.path());
    QVERIFY(!later.claim());
    const QStringList files{QStringLiteral("C:/درس/۱.mp4"), QStringLiteral("C:/درس/2.mp4")};
    // Sending needs no answer: the message waits in the folder until the event loop below lets the
    // window read it.
    QVERIFY(later.send(files));
    QTRY_COMPARE(received.all(), QList<QStringList>{files});
    QTRY_VERIFY(later.delivered());
    QVERIFY(messageFiles(dir.path()).isEmpty());
    // The window is still the window, and nobody else can become one.
    QVERIFY(!later.claim());
}

void TestHandoff::filesArriveInTheOrderTheyWereSent()
{
    QTemporaryDir dir;
    HandoffPoint window(dir.path());
    Received received;
    collect(window, received);
    QList<QStringList> sent;
    // Keeps every sender alive until the window has read its message; pointers are needed because
    // a QObject cannot be copied or moved.
    std::vector<std::unique_ptr<HandoffPoint>> copies;
    // Sent before the window reads anything: as when Explorer starts ten copies at once.
    for (int i = 0; i < 10; ++i) {
        copies.push_back(std::make_unique<HandoffPoint>(dir.path()));
        sent << QStringList{QStringLiteral("/media/%1.mp4").arg(i)};
        // Sends this close together may share a time, and then the rest of the name has to keep
        // their order.
        QVERIFY(copies.back()->send(sent.back()));
    }
    QVERIFY(window.claim());
    QTRY_COMPARE(received.all().size(), sent.size());
    QCOMPARE(received.all(), sent);
}

void TestHandoff::aCopyHandingOverWaitsUntilTheWindowTakesTheFiles()
{
    QTemporaryDir dir;
    // The window runs its own event loop, as another process would, while this copy waits.
    QThread thread;
    thread.start();
    // Created without a parent, since moveToThread refuses an object that has one.
    auto *window = new HandoffPoint(dir.path());
    Received received;
    collect(*window, received);
    window->moveToThread(&thread);
    bool claimed = false;
    // Runs claim() in the window's own thread. The blocking call returns once it is done, so the
    // captured local is valid and ready to read; it would deadlock if the window still lived in
    // this thread.
    QMetaObject::invokeMethod(
        window, [&] { claimed = window->claim(); }, Qt::BlockingQueuedConnection);
    QVERIFY(claimed);

    HandoffPoint later(dir.path());
    const QStringList files{QStringLiteral("/a.mkv"), QStringLiteral("/b.mkv")};
    // The result is checked only after the thread has ended: a failed QVERIFY returns at once, and
    // destroying a running QThread aborts the program.
    const bool handedOver = later.handOver(files, 60000);
    // Deleted in its own thread and before quit(): without a running event loop there, this
    // blocking call would never return.
    QMetaObject::invokeMethod(
        window, [window] { delete window; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    QVERIFY(handedOver);
    QVERIFY(!later.isWindow());
    QCOMPARE(received.all(), QList<QStringList>{files});
}

void TestHandoff::aCopyBecomesTheWindowWhenNoneIsOpen_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("first start") << QString();
    QTest::newRow("the window was closed") << QStringLiteral("closed");
    QTest::newRow("the window was killed") << QStringLiteral("killed");
}

void TestHandoff::aCopyBecomesTheWindowWhenNoneIsOpen()
{
    QFETCH(QString, before);
    QTemporaryDir dir;
    if (before == QStringLiteral("closed")) {
        // Destroyed at the end of this block, so its claim is gone before the next copy starts.
        HandoffPoint window(dir.path());
        QVERIFY(window.claim());
    } else if (before == QStringLiteral("killed")) {
        // A killed window leaves its lock behind, naming a process that no longer runs.
        TestSupport::useFakeProgram(QStringLiteral("ffprobe"), QByteArrayLiteral("hang\n"));
        QProcess holder;
        holder.start(TestSupport::appDir() + QStringLiteral("/ffprobe"), QStringList());
        QVERIFY(holder.waitForStarted());
        // Read while the process runs, because QProcess reports 0 once it has finished.
        const qint64 pid = holder.processId();
        holder.kill();
        // Waiting also reaps the child; a zombie would still count as an existing process.
        QVERIFY(holder.waitForFinished());
        // Qt's own lock file for this machine, the dead process's id put in place of this one's.
        const QString lockPath = dir.path() + QStringLiteral("/window.lock");
        QByteArray contents;
        {
            QLockFile lock(lockPath);
            QVERIFY(lock.tryLock(0));
            // Read while the lock is held, since unlocking removes the file.
            contents = TestSupport::readAll(lockPath);
        }
        const int endOfPid = contents.indexOf('\n');
        QVERIFY(endOfPid > 0);
        // The first line is the process id and the rest is kept: "4321\nname\nhost\n" becomes
        // "1234\nname\nhost\n" for a dead process 1234.
        QVERIFY(TestSupport::writeFile(lockPath, QByteArray::number(pid) + contents.mid(endOfPid)));
    }

    HandoffPoint copy(dir.path());
    Received received;
    collect(copy, received);
    const QStringList files{QStringLiteral("/a.mp3")};
    // False has two meanings: this copy became the window, or nobody answered in time. isWindow()
    // tells them apart.
    QVERIFY(!copy.handOver(files, 60000));
    QVERIFY(copy.isWindow());
    // Its own files are its to show; its message is gone and never comes back as another's.
    QVERIFY(messageFiles(dir.path()).isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(received.all(), QList<QStringList>());

    HandoffPoint next(dir.path());
    // Shows that the copy really serves as the window now, not merely that it holds the lock.
    QVERIFY(next.send({QStringLiteral("/b.mp3")}));
    QTRY_COMPARE(received.all(), QList<QStringList>{{QStringLiteral("/b.mp3")}});
}

void TestHandoff::anUnansweredCopyTakesBackItsFiles()
{
    QTemporaryDir dir;
    HandoffPoint window(dir.path());
    Received received;
    collect(window, received);
    QVERIFY(window.claim());
    // Handles whatever claim() left pending, so that only the new message is at stake below.
    QCoreApplication::processEvents();

    // The window's thread is busy here, so it cannot answer in time: the files stay with the sender.
    HandoffPoint copy(dir.path());
    // With a limit of 0 the window gets no chance to answer, yet its lock still keeps this copy
    // from becoming the window.
    QVERIFY(!copy.handOver({QStringLiteral("/a.mp3")}, 0));
    QVERIFY(!copy.isWindow());
    QVERIFY(messageFiles(dir.path()).isEmpty());
    // Gives a late arrival its chance: if the withdrawn message still came through, both copies
    // would handle the same files.
    QCoreApplication::processEvents();
    QCOMPARE(received.all(), QList<QStringList>());
}

void TestHandoff::foldersKeepCopiesApart()
{
    QTemporaryDir one;
    QTemporaryDir two;
    HandoffPoint first(one.path());
    HandoffPoint second(two.path());
    QVERIFY(first.claim());
    // Succeeds while the first claim is still held, because the lock belongs to the folder.
    QVERIFY(second.claim());
    QVERIFY(Handoff::folderFor(QStringLiteral("/a/ZorvEncoder.ini")) !=
            Handoff::folderFor(QStringLiteral("/b/ZorvEncoder.ini")));
}

QTEST_GUILESS_MAIN(TestHandoff)
#include "tst_handoff.moc"

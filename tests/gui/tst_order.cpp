/*
 * Checks how rows of the file list change places, at three levels: the reachableRow rule by
 * itself, FileList::move on a bare model, and a whole window driven by keys, by moveEntry during a
 * run and by drag and drop. Five sound files are made once; a test that needs a window builds it
 * with openWindow, and cleanup takes it down again. Expected orders are strings of digits, one per
 * row, each the place of that row's file in the test's own list, so "0213" means that the two
 * middle files have changed places.
 */
#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"

#include "gui/filerowsview.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

constexpr int patience = 60000;

} // namespace

// Pending rows change places; rows in hand or done stay where they are.
class OrderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reachable_data();
    void reachable();
    void listMove_data();
    void listMove();
    void keyboard();
    void duringRun();
    void dragged();

private:
    void openWindow(int entries);
    // The list's entries by their number in the test's files, as they stand now.
    QString order() const;
    // This and view() look into window, which is null until openWindow has run.
    FileList *list() const { return TestSupport::fileList(window.get()); }
    FileRowsView *view() const { return TestSupport::rowsView(window.get()); }

    QTemporaryDir media;
    QStringList files;
    // Declared after media, so it is destroyed before the folder that holds its files.
    std::unique_ptr<Window> window;
};

void OrderTest::initTestCase()
{
    QVERIFY(media.isValid());
    files = TestSupport::soundCopies(media.path(), 5);
    QCOMPARE(files.size(), 5);
}

void OrderTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void OrderTest::cleanup()
{
    // The window goes before the settings, so that anything it may still write is removed too.
    window.reset();
    TestSupport::removeSettings();
}

void OrderTest::openWindow(int entries)
{
    window = std::make_unique<Window>();
    QVERIFY(TestSupport::showListing(window.get(), files.mid(0, entries), patience));
}

// A path that is not among the test's files would add "-1", and one digit a row holds only while
// there are at most ten files.
QString OrderTest::order() const
{
    QString text;
    for (int row = 0; row < list()->count(); ++row)
        text += QString::number(files.indexOf(list()->at(row).absolutePath));
    return text;
}

void OrderTest::reachable_data()
{
    // Each character a row: '.' may move, 'h' is in hand, 'd' is done.
    QTest::addColumn<QString>("rows");
    // The row asked for may lie outside the list; reached is the row the move ends at, or -1 when
    // the row at from cannot move at all.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("reached");
    QTest::newRow("up one") << "....." << 2 << 1 << 1;
    QTest::newRow("down one") << "....." << 2 << 3 << 3;
    // Row -1 lies above the list, so the row stays at 0; asking for row 5 of five ends at 4 in the
    // same way.
    QTest::newRow("first stays first") << "....." << 0 << -1 << 0;
    QTest::newRow("last stays last") << "....." << 4 << 5 << 4;
    QTest::newRow("to the top") << "....." << 4 << 0 << 0;
    // Nothing can be passed here: the answer is the row's own place, 1, and not -1, since the row
    // itself may move.
    QTest::newRow("past a row in hand") << "h...." << 1 << 0 << 1;
    // From row 4 upwards rows 3 and 2 may be passed and row 1 is in hand, so the move ends at 2.
    QTest::newRow("up to a row in hand") << ".h..." << 4 << 0 << 2;
    QTest::newRow("down to a done row") << "...d." << 0 << 4 << 2;
    QTest::newRow("in hand does not move") << "h...." << 0 << 2 << -1;
    QTest::newRow("done does not move") << "..d.." << 2 << 1 << -1;
    // With three rows the last is 2, so from names no row.
    QTest::newRow("no row there") << "..." << 3 << 1 << -1;
}

void OrderTest::reachable()
{
    QFETCH(QString, rows);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, reached);
    // The lambda indexes the string without a check, so reachableRow has to turn away a row
    // outside the list before it asks about it.
    QCOMPARE(reachableRow(from, to, rows.size(), [&rows](int row) { return rows[row] == QLatin1Char('.'); }),
             reached);
}

void OrderTest::listMove_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("order");
    QTest::newRow("first to last") << 0 << 4 << "12340";
    QTest::newRow("last to first") << 4 << 0 << "40123";
    // The target is the row where the entry ends up: file 1 goes to row 2 and file 2 closes the
    // gap, giving 02134.
    QTest::newRow("down one") << 1 << 2 << "02134";
    QTest::newRow("up one") << 3 << 2 << "01324";
    QTest::newRow("nowhere") << 2 << 2 << "01234";
    // Unlike reachableRow, move does not bring the target back into range: 5 is one past the last
    // row and the call is refused.
    QTest::newRow("past the end") << 2 << 5 << "01234";
}

void OrderTest::listMove()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, order);
    FileList list;
    QCOMPARE(list.append(files), 5);
    QSignalSpy moves(&list, &QAbstractItemModel::rowsMoved);
    // Read before the move, since afterwards this row may hold another entry.
    const quint64 id = list.at(from).id;
    // The order column also gives the expected result: an unchanged 01234 means that move returns
    // false.
    QCOMPARE(list.move(id, to), order != QLatin1String("01234"));
    QString now;
    for (int row = 0; row < list.count(); ++row) {
        now += QString::number(files.indexOf(list.at(row).absolutePath));
        // Every entry is found at its new row.
        QCOMPARE(list.rowOf(list.at(row).id), row);
    }
    QCOMPARE(now, order);
    // A real move is told as one rowsMoved signal; a refused one gives none.
    QCOMPARE(moves.size(), order == QLatin1String("01234") ? 0 : 1);
}

void OrderTest::keyboard()
{
    openWindow(4);
    view()->setFocus(Qt::TabFocusReason);
    const quint64 third = list()->at(2).id;
    view()->setCurrentEntry(third);
    QTest::keyClick(view(), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(order(), QStringLiteral("0213"));
    // The moved entry stays the current one, so that the keys go on moving it.
    QCOMPARE(view()->currentEntry(), third);
    // The first press takes the entry from row 1 to row 0; the second finds it at the top and
    // changes nothing.
    QTest::keyClick(view(), Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(view(), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(order(), QStringLiteral("2013"));
    // Three presses bring the entry from row 0 to row 3, through 0213 and 0123; the fourth is
    // spent at the end of the list.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(view(), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(order(), QStringLiteral("0132"));
    // The rows on screen follow the entries.
    QCOMPARE(TestSupport::row(window.get(), 3)->findChild<QLabel *>(QStringLiteral("nameLabel"))->text(),
             QDir::toNativeSeparators(files[2]));
    // Up alone still moves the current entry, not the row.
    QTest::keyClick(view(), Qt::Key_Up);
    QCOMPARE(order(), QStringLiteral("0132"));
    QCOMPARE(view()->currentEntry(), list()->at(2).id);
}

void OrderTest::duringRun()
{
    // One job at a time and an encoder that hangs keep the first entry in hand while the others
    // are moved.
    TestSupport::writeSettings("[conf]\njobs=1\n");
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "hang");
    openWindow(4);
    window->setOutputFolder(media.path());
    TestSupport::startButton(window.get())->click();
    QTRY_COMPARE(TestSupport::encodeRun(window.get())->entriesInHand().size(), 1);
    const quint64 inHand = list()->at(0).id;
    QCOMPARE(TestSupport::encodeRun(window.get())->entriesInHand().first(), inHand);
    // The row in hand stays; a pending one moves up to it and no further.
    QVERIFY(!window->moveEntry(inHand, 2));
    // Row 0 is asked for, yet file 3 ends at row 1, below the entry in hand, and that still counts
    // as a move.
    QVERIFY(window->moveEntry(list()->at(3).id, 0));
    QCOMPARE(order(), QStringLiteral("0312"));
    // Row 1 now holds file 3, which has nowhere left to go, so the same request fails.
    QVERIFY(!window->moveEntry(list()->at(1).id, 0));
    // The run takes the moved entry next.
    TestSupport::encodeRun(window.get())->removeEntry(inHand);
    QTRY_COMPARE(TestSupport::encodeRun(window.get())->entriesInHand().size(), 1);
    // File 1 would be next by the order at the start; taking file 3 shows that the run follows the
    // list as it stands now.
    QCOMPARE(files.indexOf(
                 list()->find(TestSupport::encodeRun(window.get())->entriesInHand().first())->absolutePath),
             3);
    TestSupport::encodeRun(window.get())->stop();
}

void OrderTest::dragged()
{
    openWindow(3);
    const quint64 last = list()->at(2).id;
    QMimeData data;
    // The drag carries the entry's id as decimal text.
    data.setData(QStringLiteral("application/x-zorvencoder-entry"), QByteArray::number(last));
    // Dropped on the top half of the first row: it goes before it.
    const QPoint point = view()->entryRect(0).topLeft() + QPoint(20, 2);
    // The events are sent straight to the view, with an enter before the drop as in a real drag.
    QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &drop);
    QCOMPARE(order(), QStringLiteral("201"));
    // Dropped on the bottom half of the last row: after it.
    const QPoint bottom = view()->entryRect(2).bottomLeft() + QPoint(20, -2);
    QDragEnterEvent again(bottom, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &again);
    QDropEvent down(bottom, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &down);
    QCOMPARE(order(), QStringLiteral("012"));
    // Files dragged in from outside are the window's to add, not the list's to move.
    QMimeData outside;
    // openWindow took files 0 to 2, so file 4 is new to the list.
    outside.setUrls({QUrl::fromLocalFile(files[4])});
    QDragEnterEvent file(point, Qt::CopyAction, &outside, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &file);
    QDropEvent added(point, Qt::CopyAction, &outside, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &added);
    // The drop was on the first row, but an added file goes to the end.
    QCOMPARE(order(), QStringLiteral("0124"));
}

ZORV_WIDGET_TEST_MAIN(OrderTest)
#include "tst_order.moc"

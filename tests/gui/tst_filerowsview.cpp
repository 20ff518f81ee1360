#include "core/filelist/filelist.h"

#include "gui/filerow.h"
#include "gui/filerowsview.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int patience = 60000;
// Enough rows that most of them are out of sight in a window of the size below.
constexpr int rowsPerKind = 12;

QStringList shownInfoLines(FileRow *row)
{
    QStringList lines;
    const auto labels = row->findChild<QWidget *>(QStringLiteral("infoLines"))->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (!label->isHidden())
            lines << label->text();
    }
    return lines;
}

} // namespace

// The list keeps widgets for the rows in sight only and hands them from entry to entry as it scrolls: each
// widget must show all of its entry and none of the one before, where that entry's size puts it.
class FileRowsViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsInSight_data();
    void rowsInSight();
    void deletedRowMakesRoom();

private:
    // The widgets that show rows now, top to bottom.
    QList<FileRow *> shownRows() const;
    // Every shown row against its entry and the row above it; empty when all agree.
    QString disagreement() const;
    void scrollTo(double fraction);

    QTemporaryDir media;
    QStringList paths;
    std::unique_ptr<Window> window;
};

void FileRowsViewTest::initTestCase()
{
    QVERIFY(media.isValid());
    // Three shapes of row, interleaved: a clip (two info lines), a sound (one), a rejected file (a message).
    const QString clip = media.filePath(QStringLiteral("clip.mp4"));
    const QString sound = media.filePath(QStringLiteral("sound.m4a"));
    QVERIFY(TestSupport::makeMedia(clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc=size=160x120:rate=10:duration=1"),
                                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=duration=1"), QStringLiteral("-shortest")}));
    QVERIFY(TestSupport::makeMedia(sound, {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                           QStringLiteral("-i"), QStringLiteral("sine=duration=1")}));
    for (int i = 0; i < rowsPerKind; ++i) {
        const QString name = QStringLiteral("%1 %2").arg(i, 3, 10, QLatin1Char('0'));
        paths << media.filePath(name.arg(QStringLiteral("clip.mp4")));
        QVERIFY(QFile::copy(clip, paths.last()));
        paths << media.filePath(name.arg(QStringLiteral("sound.m4a")));
        QVERIFY(QFile::copy(sound, paths.last()));
        paths << media.filePath(name.arg(QStringLiteral("not media.mp4")));
        QFile text(paths.last());
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain words, not a film\n");
    }
}

void FileRowsViewTest::init()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
    window = std::make_unique<Window>();
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->appendFiles(paths), paths.size());
    FileList *list = TestSupport::fileList(window.get());
    for (int i = 0; i < list->count(); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(list->at(i).probed, patience);
    QCOMPARE(infoLines(list->at(0)).size(), 2);
    QCOMPARE(infoLines(list->at(1)).size(), 1);
    QVERIFY(!list->at(2).message.isEmpty());
}

void FileRowsViewTest::cleanup()
{
    window.reset();
    TestSupport::removeSettings();
}

QList<FileRow *> FileRowsViewTest::shownRows() const
{
    QList<FileRow *> rows;
    const auto all =
        TestSupport::rowsView(window.get())->findChildren<FileRow *>(QString(), Qt::FindDirectChildrenOnly);
    for (FileRow *row : all) {
        if (!row->isHidden())
            rows << row;
    }
    std::sort(rows.begin(), rows.end(), [](FileRow *a, FileRow *b) { return a->y() < b->y(); });
    return rows;
}

QString FileRowsViewTest::disagreement() const
{
    FileList *list = TestSupport::fileList(window.get());
    FileRowsView *view = TestSupport::rowsView(window.get());
    const QList<FileRow *> rows = shownRows();
    int lastRow = -1;
    int lastBottom = -1;
    for (FileRow *row : rows) {
        const int index = list->rowOf(row->entryId());
        if (index < 0)
            return QStringLiteral("a row shows entry %1, which has gone").arg(row->entryId());
        const FileEntry &entry = list->at(index);
        const QString where = QStringLiteral("row %1: ").arg(index);
        if (row->findChild<QLabel *>(QStringLiteral("nameLabel"))->text() !=
            QDir::toNativeSeparators(entry.absolutePath))
            return where + QStringLiteral("shows another entry's name");
        if (shownInfoLines(row) != infoLines(entry))
            return where + QStringLiteral("shows other info lines: ") +
                   shownInfoLines(row).join(QLatin1Char('|'));
        auto *message = row->findChild<QLabel *>(QStringLiteral("errorLabel"));
        if (message->isHidden() != entry.message.isEmpty() ||
            (!entry.message.isEmpty() && message->text() != entry.message))
            return where + QStringLiteral("shows another message");
        if (row->height() != row->sizeHint().height())
            return where +
                   QStringLiteral("is %1 high but needs %2").arg(row->height()).arg(row->sizeHint().height());
        if (row->x() != FileRowsView::margin || row->width() != view->width() - 2 * FileRowsView::margin)
            return where + QStringLiteral("does not span the list");
        if (index == 0 && row->y() != FileRowsView::margin)
            return where + QStringLiteral("starts at %1").arg(row->y());
        if (lastRow >= 0 && index == lastRow + 1 && row->y() != lastBottom + 1 + FileRowsView::spacing)
            return where +
                   QStringLiteral("starts at %1, the row above ends at %2").arg(row->y()).arg(lastBottom);
        if (index == list->count() - 1 &&
            view->height() != row->geometry().bottom() + 1 + FileRowsView::margin)
            return where + QStringLiteral("is the last, but the list is %1 high").arg(view->height());
        lastRow = index;
        lastBottom = row->geometry().bottom();
    }
    return QString();
}

void FileRowsViewTest::scrollTo(double fraction)
{
    QScrollBar *bar = window->findChild<QScrollArea *>(QStringLiteral("fileList"))->verticalScrollBar();
    // The list takes the height of the last probe's change in a layout pass of its own: a scroll before that
    // would aim at the old end.
    const FileRowsView *view = TestSupport::rowsView(window.get());
    QTRY_COMPARE(view->height(), view->minimumSizeHint().height());
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(static_cast<int>(bar->maximum() * fraction));
}

void FileRowsViewTest::rowsInSight_data()
{
    // Each step scrolls to a share of the list's length; the rows in sight must match their entries there.
    QTest::addColumn<QList<double>>("stops");

    QTest::newRow("top") << QList<double>{0};
    QTest::newRow("end") << QList<double>{1};
    QTest::newRow("middle, step by step") << QList<double>{0.3, 0.31, 0.32, 0.5};
    QTest::newRow("end and back") << QList<double>{1, 0};
}

void FileRowsViewTest::rowsInSight()
{
    QFETCH(QList<double>, stops);
    FileList *list = TestSupport::fileList(window.get());
    FileRowsView *view = TestSupport::rowsView(window.get());
    auto *area = window->findChild<QScrollArea *>(QStringLiteral("fileList"));
    for (double stop : stops) {
        scrollTo(stop);
        QTRY_COMPARE(disagreement(), QString());
        const QList<FileRow *> rows = shownRows();
        QVERIFY(!rows.isEmpty());
        // The rows in sight, and hardly more: a widget for every entry would cost the list its speed.
        QVERIFY2(view->widgetCount() < list->count() / 3, qPrintable(QString::number(view->widgetCount())));
        // Nothing in sight is left without its row: the rows shown follow one another, and the sight ends
        // within them, or at most in the gap between a shown row and the next.
        for (int i = 1; i < rows.size(); ++i)
            QCOMPARE(list->rowOf(rows.at(i)->entryId()), list->rowOf(rows.at(i - 1)->entryId()) + 1);
        const QRect sight(view->mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
        QVERIFY(rows.first()->y() <= std::max(sight.top(), FileRowsView::margin) + FileRowsView::spacing);
        QVERIFY(rows.last()->geometry().bottom() >=
                std::min(sight.bottom(), view->height() - 1 - FileRowsView::margin) - FileRowsView::spacing);
        if (stop == 1)
            QCOMPARE(list->rowOf(rows.last()->entryId()), list->count() - 1);
        if (stop == 0)
            QCOMPARE(list->rowOf(rows.first()->entryId()), 0);
    }
}

void FileRowsViewTest::deletedRowMakesRoom()
{
    FileList *list = TestSupport::fileList(window.get());
    QTRY_COMPARE(disagreement(), QString());
    const quint64 second = list->at(1).id;
    const quint64 third = list->at(2).id;
    FileRow *secondRow = nullptr;
    for (FileRow *row : shownRows()) {
        if (row->entryId() == second)
            secondRow = row;
    }
    QVERIFY(secondRow);
    const int secondTop = secondRow->y();
    secondRow->findChild<QPushButton *>(QStringLiteral("deleteButton"))->click();

    QCOMPARE(list->rowOf(second), -1);
    QVERIFY(!TestSupport::rowsView(window.get())->showsEntry(second));
    QTRY_COMPARE(disagreement(), QString());
    // The row that followed takes the deleted one's place.
    bool moved = false;
    for (FileRow *row : shownRows())
        moved = moved || (row->entryId() == third && row->y() == secondTop);
    QVERIFY(moved);
}

ZORV_WIDGET_TEST_MAIN(FileRowsViewTest)
#include "tst_filerowsview.moc"

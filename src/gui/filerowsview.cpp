#include "gui/filerowsview.h"

#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "gui/accessibility.h"
#include "gui/filerow.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// A row dragged within the list: the entry's id. Files dragged in from outside carry addresses instead.
const char entryMimeType[] = "application/x-zorvencoder-entry";

} // namespace

FileRowsView::FileRowsView(FileList *list, QScrollArea *area, std::function<void(quint64)> onDelete)
    : list(list), area(area), onDelete(std::move(onDelete))
{
    // Before anything asks Qt about the view: an interface, once made, is kept.
    installAccessibleInterfaces();
    setAccessibleName(Texts::fileList());
    // The list, not the frame around it, is the Tab stop; it joins the chain with its first entry.
    area->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::NoFocus);
    ruler = new FileRow(FileEntry(), [](quint64) {});
    ruler->setParent(this);
    ruler->hide();

    connect(list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { inserted(first, last); });
    connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { removed(first, last); });
    connect(list, &QAbstractItemModel::rowsRemoved, this, [this] { entriesChanged(); });
    connect(list, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int destination) {
                moved(from, destination > from ? destination - 1 : destination);
            });
    setAcceptDrops(true);
    connect(list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { changed(first.row(), last.row()); });
    // The scroll area moves this view first, then tells the other listeners: the rows that come into sight
    // are in place before the moved view is painted.
    connect(area->verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this] { placeRows(); });
}

FileRowsView::~FileRowsView()
{
    for (const QAccessible::Id item : qAsConst(accessibleItems))
        QAccessible::deleteAccessibleInterface(item);
}

// The rows' true extent, which the scroll area makes room for. There is no other preferred size.
QSize FileRowsView::minimumSizeHint() const
{
    updateTops();
    return QSize(widestMinimum + 2 * margin, totalHeight + 2 * margin);
}

FileList *FileRowsView::fileList() const { return list; }

int FileRowsView::widgetCount() const { return shown.size() + static_cast<int>(spare.size()); }

FileRow *FileRowsView::rowWidget(int index)
{
    if (index < 0 || index >= list->count())
        return nullptr;
    updateTops();
    kept.insert(list->at(index).id);
    return takeWidget(index);
}

void FileRowsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeRows();
}

void FileRowsView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeRows();
}

FileRowsView::Extent FileRowsView::measure(int index)
{
    ruler->show(list->at(index));
    ruler->refreshSizeHints();
    return Extent{ruler->sizeHint().height(), ruler->minimumSizeHint().width()};
}

void FileRowsView::inserted(int first, int last)
{
    std::vector<Extent> added;
    added.reserve(static_cast<size_t>(last - first + 1));
    for (int row = first; row <= last; ++row)
        added.push_back(measure(row));
    extents.insert(extents.begin() + first, added.begin(), added.end());
    if (!current)
        current = list->at(first).id;
    sizesChanged();
    entriesChanged();
}

void FileRowsView::removed(int first, int last)
{
    // The entry that takes the place of a removed current one becomes current, as the next row a reader
    // meets; at the end of the list, the one above.
    const int currentRow = list->rowOf(current);
    if (currentRow >= first && currentRow <= last) {
        if (last + 1 < list->count())
            current = list->at(last + 1).id;
        else
            current = first > 0 ? list->at(first - 1).id : 0;
    }
    for (int row = first; row <= last; ++row) {
        release(list->at(row).id);
        dropAccessibleEntry(list->at(row).id);
    }
    extents.erase(extents.begin() + first, extents.begin() + last + 1);
    sizesChanged();
}

void FileRowsView::setMover(std::function<void(quint64, int)> move) { mover = std::move(move); }

void FileRowsView::moved(int from, int to)
{
    const auto begin = extents.begin();
    if (to > from)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else
        std::rotate(begin + to, begin + from, begin + from + 1);
    sizesChanged();
    // The reader hears the list reordered and, when the moved entry is the current one, its new place.
    entriesChanged();
}

int FileRowsView::dropRow(int y, int from) const
{
    updateTops();
    // Before the first row whose middle lies below the drop, counted without the dragged row.
    int row = 0;
    while (row < static_cast<int>(tops.size()) &&
           tops[static_cast<size_t>(row)] + extents[static_cast<size_t>(row)].height / 2 < y)
        ++row;
    return row > from ? row - 1 : row;
}

void FileRowsView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    const int row = event->button() == Qt::LeftButton ? rowAt(event->pos()) : -1;
    pressedEntry = row >= 0 ? list->at(row).id : 0;
    pressPoint = event->pos();
}

void FileRowsView::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    if (!pressedEntry || !mover || !(event->buttons() & Qt::LeftButton) ||
        (event->pos() - pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    const quint64 id = pressedEntry;
    pressedEntry = 0;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(entryMimeType), QByteArray::number(id));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (FileRow *row = shown.value(id))
        drag->setPixmap(row->grab());
    drag->exec(Qt::MoveAction);
}

void FileRowsView::dragEnterEvent(QDragEnterEvent *event)
{
    if (mover && event->mimeData()->hasFormat(QString::fromLatin1(entryMimeType)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileRowsView::dragMoveEvent(QDragMoveEvent *event)
{
    if (mover && event->mimeData()->hasFormat(QString::fromLatin1(entryMimeType)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileRowsView::dropEvent(QDropEvent *event)
{
    const QByteArray dragged = event->mimeData()->data(QString::fromLatin1(entryMimeType));
    const int from = list->rowOf(dragged.toULongLong());
    if (!mover || from < 0) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    mover(list->at(from).id, dropRow(event->pos().y(), from));
}

void FileRowsView::changed(int first, int last)
{
    bool moved = false;
    for (int row = first; row <= last; ++row) {
        const FileEntry &entry = list->at(row);
        if (FileRow *view = shown.value(entry.id))
            view->show(entry);
        // Only entries a screen reader has asked about are told of: it asks about the rest when it gets
        // there.
        if (const auto item = accessibleItems.constFind(entry.id); item != accessibleItems.cend())
            entryItemChanged(QAccessible::accessibleInterface(*item));
        const Extent now = measure(row);
        Extent &was = extents[static_cast<size_t>(row)];
        if (now.height != was.height || now.minimumWidth != was.minimumWidth) {
            was = now;
            moved = true;
        }
    }
    if (moved)
        sizesChanged();
}

void FileRowsView::sizesChanged()
{
    topsStale = true;
    updateGeometry();
    // Thousands of changes can come within one pass of the event loop, as when a long list is added or its
    // probes end together: the rows move once, after them all.
    if (placePending)
        return;
    placePending = true;
    QTimer::singleShot(0, this, [this] {
        placePending = false;
        placeRows();
    });
}

void FileRowsView::updateTops() const
{
    if (!topsStale && tops.size() == extents.size())
        return;
    topsStale = false;
    tops.resize(extents.size());
    int y = margin;
    widestMinimum = 0;
    for (size_t i = 0; i < extents.size(); ++i) {
        tops[i] = y;
        y += extents[i].height + spacing;
        widestMinimum = std::max(widestMinimum, extents[i].minimumWidth);
    }
    totalHeight = extents.empty() ? 0 : y - spacing - margin;
}

std::pair<int, int> FileRowsView::rowsInSight() const
{
    QWidget *viewport = area->viewport();
    if (extents.empty() || !viewport->isAncestorOf(this))
        return {0, -1};
    updateTops();
    const QRect sight(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    // The first row that ends below the top of the sight, and the first that starts below its bottom.
    const auto firstWhere = [this](auto &&test) {
        size_t low = 0;
        size_t high = tops.size();
        while (low < high) {
            const size_t middle = (low + high) / 2;
            if (test(middle))
                high = middle;
            else
                low = middle + 1;
        }
        return static_cast<int>(low);
    };
    const int first = firstWhere([&](size_t i) { return tops[i] + extents[i].height > sight.top(); });
    const int pastLast = firstWhere([&](size_t i) { return tops[i] > sight.bottom(); });
    return {first, pastLast - 1};
}

void FileRowsView::placeRows()
{
    if (!list)
        return;
    updateTops();
    const auto [first, last] = rowsInSight();
    for (auto it = shown.begin(); it != shown.end();) {
        const int row = list->rowOf(it.key());
        if ((row >= first && row <= last) || kept.contains(it.key())) {
            ++it;
            continue;
        }
        FileRow *view = it.value();
        it = shown.erase(it);
        view->hide();
        spare.push_back(view);
    }
    for (int row = first; row <= last; ++row)
        takeWidget(row);
    // The kept rows out of sight move with the rest.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        it.value()->setGeometry(rowGeometry(list->rowOf(it.key())));
    // The current entry's mark follows its row.
    if (hasFocus())
        update();
}

QRect FileRowsView::rowGeometry(int index) const
{
    const auto row = static_cast<size_t>(index);
    return QRect(margin, tops[row], width() - 2 * margin, extents[row].height);
}

FileRow *FileRowsView::takeWidget(int index)
{
    const FileEntry &entry = list->at(index);
    FileRow *view = shown.value(entry.id);
    if (view) {
        view->setGeometry(rowGeometry(index));
        return view;
    }
    if (spare.empty()) {
        view = new FileRow(entry, onDelete);
        view->setParent(this);
    } else {
        view = spare.back();
        spare.pop_back();
        view->show(entry);
    }
    view->setGeometry(rowGeometry(index));
    view->show();
    shown.insert(entry.id, view);
    return view;
}

void FileRowsView::release(quint64 id)
{
    kept.remove(id);
    FileRow *view = shown.take(id);
    if (!view)
        return;
    view->hide();
    spare.push_back(view);
}

void FileRowsView::setCurrentEntry(quint64 id)
{
    const int row = list ? list->rowOf(id) : -1;
    if (row < 0)
        return;
    const bool moved = id != current;
    current = id;
    // The whole row in sight where it fits, with the gap around it; its left end where it is too wide.
    const QRect rect = entryRect(row);
    QWidget *content = area->widget();
    const QPoint anchor(rect.left(), rect.center().y());
    const QPoint inContent = content && content->isAncestorOf(this) ? mapTo(content, anchor) : anchor;
    area->ensureVisible(inContent.x(), inContent.y(), margin, rect.height() / 2 + margin);
    update();
    if (moved)
        announceCurrent();
}

void FileRowsView::removeEntry(quint64 id)
{
    if (list && list->rowOf(id) >= 0)
        onDelete(id);
}

QRect FileRowsView::entryRect(int index) const
{
    if (!list || index < 0 || index >= list->count() || static_cast<size_t>(index) >= extents.size())
        return QRect();
    updateTops();
    return rowGeometry(index);
}

int FileRowsView::rowAt(const QPoint &point) const
{
    updateTops();
    // The last row that starts at or above the point, if the point is within it.
    const auto after = std::upper_bound(tops.begin(), tops.end(), point.y());
    if (after == tops.begin() || point.x() < 0 || point.x() >= width())
        return -1;
    const int row = static_cast<int>(after - tops.begin()) - 1;
    return point.y() < tops[static_cast<size_t>(row)] + extents[static_cast<size_t>(row)].height ? row : -1;
}

QAccessibleInterface *FileRowsView::accessibleEntry(int index)
{
    if (!list || index < 0 || index >= list->count())
        return nullptr;
    const quint64 id = list->at(index).id;
    if (const auto known = accessibleItems.constFind(id); known != accessibleItems.cend()) {
        if (QAccessibleInterface *item = QAccessible::accessibleInterface(*known))
            return item;
    }
    QAccessibleInterface *item = newEntryItem(this, id);
    accessibleItems.insert(id, QAccessible::registerAccessibleInterface(item));
    return item;
}

void FileRowsView::dropAccessibleEntry(quint64 id)
{
    const auto known = accessibleItems.find(id);
    if (known == accessibleItems.end())
        return;
    if (QAccessibleInterface *item = QAccessible::accessibleInterface(*known)) {
        QAccessibleEvent gone(item, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
    }
    QAccessible::deleteAccessibleInterface(*known);
    accessibleItems.erase(known);
}

void FileRowsView::entriesChanged()
{
    const bool any = list && list->count() > 0;
    // A list emptied from the keyboard hands the focus on, as it leaves the Tab chain.
    if (!any && hasFocus())
        focusNextChild();
    setFocusPolicy(any ? Qt::TabFocus : Qt::NoFocus);
    QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
    if (hasFocus()) {
        setCurrentEntry(current);
        announceCurrent();
    }
}

void FileRowsView::announceCurrent()
{
    if (!hasFocus() || !list)
        return;
    if (QAccessibleInterface *item = accessibleEntry(list->rowOf(current))) {
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

int FileRowsView::rowForKey(int key, int row, const std::vector<int> &tops, int page)
{
    const int count = static_cast<int>(tops.size());
    if (count == 0)
        return -1;
    row = std::clamp(row, 0, count - 1);
    // A page on: the row that starts at most a page below (or above) the current one, and at least the next.
    const auto pageOn = [&](int direction) {
        const int target = tops[static_cast<size_t>(row)] + direction * page;
        const int past = static_cast<int>(std::upper_bound(tops.begin(), tops.end(), target) - tops.begin());
        const int found = std::max(0, past - 1);
        return direction > 0
                   ? std::min(count - 1, std::max(found, row + 1))
                   : std::max(0, std::min(found + (tops[static_cast<size_t>(found)] < target), row - 1));
    };
    switch (key) {
    case Qt::Key_Up:
        return std::max(0, row - 1);
    case Qt::Key_Down:
        return std::min(count - 1, row + 1);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    case Qt::Key_PageDown:
        return pageOn(1);
    case Qt::Key_PageUp:
        return pageOn(-1);
    default:
        return -1;
    }
}

void FileRowsView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (list && mover && modifiers == Qt::AltModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        const int row = list->rowOf(current);
        if (row >= 0)
            mover(current, row + (event->key() == Qt::Key_Up ? -1 : 1));
        return;
    }
    if (!list || list->count() == 0 || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        removeEntry(current);
        return;
    }
    // Long names scroll the list sideways; the list runs left to right whatever the window's direction.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        area->horizontalScrollBar()->triggerAction(event->key() == Qt::Key_Right
                                                       ? QAbstractSlider::SliderSingleStepAdd
                                                       : QAbstractSlider::SliderSingleStepSub);
        return;
    }
    updateTops();
    const int row = rowForKey(event->key(), list->rowOf(current), tops, area->viewport()->height());
    if (row < 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    setCurrentEntry(list->at(row).id);
}

void FileRowsView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (list && list->rowOf(current) < 0 && list->count() > 0)
        current = list->at(0).id;
    setCurrentEntry(current);
    announceCurrent();
}

void FileRowsView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void FileRowsView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!hasFocus() || !list)
        return;
    const QRect row = entryRect(list->rowOf(current));
    if (row.isNull())
        return;
    // The window's accent, in the gap around the row, where no row's widgets paint over it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x66, 0x11, 0xDD), 2));
    painter.setBrush(QColor(0x66, 0x11, 0xDD, 18));
    painter.drawRoundedRect(QRectF(row).adjusted(-5, -4, 5, 4), 3, 3);
}

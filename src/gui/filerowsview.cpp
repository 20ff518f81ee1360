#include "gui/filerowsview.h"

#include "core/filelist/filelist.h"
#include "gui/filerow.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

FileRowsView::FileRowsView(FileList *list, QScrollArea *area, std::function<void(quint64)> onDelete)
    : list(list), area(area), onDelete(std::move(onDelete))
{
    ruler = new FileRow(FileEntry(), [](quint64) {});
    ruler->setParent(this);
    ruler->hide();

    connect(list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { inserted(first, last); });
    connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { removed(first, last); });
    connect(list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { changed(first.row(), last.row()); });
    // The scroll area moves this view first, then tells the other listeners: the rows that come into sight
    // are in place before the moved view is painted.
    connect(area->verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this] { placeRows(); });
}

FileRowsView::~FileRowsView() = default;

// The rows' true extent, which the scroll area makes room for. There is no other preferred size.
QSize FileRowsView::minimumSizeHint() const
{
    updateTops();
    return QSize(widestMinimum + 2 * margin, totalHeight + 2 * margin);
}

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
    sizesChanged();
}

void FileRowsView::removed(int first, int last)
{
    for (int row = first; row <= last; ++row)
        release(list->at(row).id);
    extents.erase(extents.begin() + first, extents.begin() + last + 1);
    sizesChanged();
}

void FileRowsView::changed(int first, int last)
{
    bool moved = false;
    for (int row = first; row <= last; ++row) {
        const FileEntry &entry = list->at(row);
        if (FileRow *view = shown.value(entry.id))
            view->show(entry);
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

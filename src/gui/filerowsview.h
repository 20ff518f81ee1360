#pragma once

#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <vector>

class FileList;
class FileRow;
class QScrollArea;

// The rows of the file list, one under the other, inside the list's scroll area. A list can hold thousands
// of entries, so only the rows in sight have widgets: each entry keeps its size, measured once for every
// change that can move its lines, and a row scrolled out of sight is given to an entry scrolled in.
//
// From the keyboard the list is one stop in the window's Tab chain that holds a current entry, by its id: the
// arrow keys, Home, End and the page keys move it through all entries, Delete removes it. To assistive
// technology every entry is an item of the list, whether a widget shows it or not.
class FileRowsView : public QWidget
{
    // The class name is what the accessibility factory knows the view by.
    Q_OBJECT

public:
    // `area` is the scroll area this view is the content of (or is inside); its bars say what is in sight.
    FileRowsView(FileList *list, QScrollArea *area, std::function<void(quint64)> onDelete);

    // Who decides whether an entry may move to another row, and moves it (Alt+Up, Alt+Down and dragging a
    // row); without one nothing moves. Given the entry and the row it is to take, counted after it left its
    // own.
    void setMover(std::function<void(quint64, int)> mover);
    ~FileRowsView() override;

    QSize minimumSizeHint() const override;

    // The widget that shows row `index`, made now if the row is out of sight, and kept for as long as its
    // entry is listed: for whoever needs to hold on to one row's widgets.
    FileRow *rowWidget(int index);
    // Whether a widget shows this entry now.
    bool showsEntry(quint64 id) const { return shown.contains(id); }
    // How many row widgets exist, in sight or kept aside.
    int widgetCount() const;

    FileList *fileList() const;
    // The entry the keyboard acts on, 0 when the list is empty.
    quint64 currentEntry() const { return current; }
    // Makes a listed entry the current one and scrolls it into sight.
    void setCurrentEntry(quint64 id);
    // Removes the entry as its row's delete button does.
    void removeEntry(quint64 id);
    // Where row `index` lies in the view, whether a widget shows it or not.
    QRect entryRect(int index) const;
    // The row at a point of the view, or -1.
    int rowAt(const QPoint &point) const;
    // The entry's item for assistive technology, made when first asked for and kept while the entry is
    // listed; null for a row that does not exist.
    QAccessibleInterface *accessibleEntry(int index);

    // The row a key takes the current entry to from `row`, given where each row starts and the height of a
    // page: the arrows go one row, Home and End to the ends, the page keys a page on and at least one row.
    // -1 for a key that does not move it.
    static int rowForKey(int key, int row, const std::vector<int> &tops, int page);

    // Around a row, and between two rows.
    static constexpr int margin = 10;
    static constexpr int spacing = 10;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Extent
    {
        int height = 0;
        int minimumWidth = 0; // below this, the list scrolls sideways
    };

    void inserted(int first, int last);
    void removed(int first, int last);
    void moved(int from, int to);
    // The row a drop at `y` puts the dragged entry in, counted after it left its own.
    int dropRow(int y, int from) const;
    void changed(int first, int last);
    Extent measure(int index);
    // Sizes changed: the list's size hints follow, and the rows move, on the event loop's next pass.
    void sizesChanged();
    void updateTops() const;
    // The rows that overlap the part of the view in sight.
    std::pair<int, int> rowsInSight() const;
    void placeRows();
    // The widget that shows row `index`, in its place; one out of use or a new one if none shows it yet.
    FileRow *takeWidget(int index);
    QRect rowGeometry(int index) const;
    void release(quint64 id);
    // The entries came or went: only a list with entries is a Tab stop.
    void entriesChanged();
    // Tells assistive technology which entry the focus is on, when the list has the focus.
    void announceCurrent();
    void dropAccessibleEntry(quint64 id);

    // Guarded: the window ends the list before its own widgets.
    QPointer<FileList> list;
    QScrollArea *area;
    std::function<void(quint64)> onDelete;
    std::function<void(quint64, int)> mover;
    QPoint pressPoint;
    quint64 pressedEntry = 0;
    std::vector<Extent> extents;
    // Where each row starts, and the widest row: worked out again after a change, once, when next needed.
    mutable std::vector<int> tops;
    mutable int totalHeight = 0;
    mutable int widestMinimum = 0;
    mutable bool topsStale = false;
    bool placePending = false;
    // The widgets that show entries now, by entry; the kept ones stay when they leave sight.
    QHash<quint64, FileRow *> shown;
    QSet<quint64> kept;
    // Widgets out of use, for rows that come into sight.
    std::vector<FileRow *> spare;
    // A row never shown, laid out with an entry to learn the entry's size.
    FileRow *ruler = nullptr;
    quint64 current = 0;
    // The entries' items that assistive technology has asked for, by entry; the cache owns them.
    QHash<quint64, QAccessible::Id> accessibleItems;
};

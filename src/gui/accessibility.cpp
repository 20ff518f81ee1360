/*
 * Describes the rows view, its entries and the main window to assistive technology through Qt's
 * accessibility classes. Qt asks the factory for an interface: the view answers as a list, whose
 * children are entry items that the view hands out. An item holds just the view and an id and
 * looks the entry up in the view's FileList at each question, so it turns invalid by itself once
 * the entry is gone. Changes take the other direction: entryItemChanged has the item compare the
 * entry with what it last told and send events for the difference.
 */
#include "gui/accessibility.h"

#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "gui/filerow.h"
#include "gui/filerowsview.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

QString plainText(const QString &richText)
{
    // Text that does not look like markup comes back untouched, outer spaces included; converted
    // text is trimmed.
    if (!Qt::mightBeRichText(richText))
        return richText;
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText().trimmed();
}

QString entryName(const FileEntry &entry) { return QFileInfo(entry.absolutePath).fileName(); }

QString entryDescription(const FileEntry &entry)
{
    QStringList lines{QDir::toNativeSeparators(QFileInfo(entry.absolutePath).absolutePath()),
                      entry.durationText};
    lines << infoLinesText(entry);
    // An error message takes the place of the notes, as in the row itself.
    lines << (entry.message.isEmpty() ? notesText(entry.notes) : entry.message);
    // An entry without a duration, or with nothing to report, would otherwise leave blank lines in
    // the description.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

// Progress counts in thousandths, as the row's bar does: 457 gives 45, and 999 still gives 99. The
// negative case is tested first because -1 / 10 is 0 in C++ and would pass for a run that has
// started.
int entryPercent(const FileEntry &entry) { return entry.progress < 0 ? -1 : entry.progress / 10; }

namespace {

// One entry of the list. It follows its entry by id, whichever row widget shows it or none, and reads what
// it says from the list each time it is asked.
class EntryItem : public QAccessibleInterface,
                  public QAccessibleValueInterface,
                  public QAccessibleActionInterface
{
public:
    EntryItem(FileRowsView *view, quint64 id) : view(view), id(id)
    {
        // What the entry says now counts as told, so the first tellChanges reports just what
        // changed after the item was made.
        if (const FileEntry *entry = this->entry()) {
            toldDescription = entryDescription(*entry);
            toldPercent = entryPercent(*entry);
        }
    }

    quint64 entryId() const { return id; }

    const FileEntry *entry() const
    {
        // The QPointer becomes null when the view is destroyed, so an item that outlives it finds
        // no entry.
        FileList *list = view ? view->fileList() : nullptr;
        return list ? list->find(id) : nullptr;
    }
    // An entry that was found implies a view and a list, so both can be dereferenced here.
    int row() const { return entry() ? view->fileList()->rowOf(id) : -1; }

    bool isValid() const override { return entry() != nullptr; }
    // An entry has no QObject of its own, which is why tellChanges builds its events from the
    // interface.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view ? view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return view ? QAccessible::queryAccessibleInterface(view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        const FileEntry *entry = this->entry();
        if (!entry)
            return QString();
        switch (kind) {
        case QAccessible::Name:
            return entryName(*entry);
        case QAccessible::Description:
            return entryDescription(*entry);
        case QAccessible::Value:
            return entryPercent(*entry) < 0 ? QString() : QString::number(entryPercent(*entry));
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        const int index = row();
        if (index < 0)
            return QRect();
        const QRect inView = view->entryRect(index);
        // entryRect is in the view's coordinates while accessibility wants the screen's; moving
        // the corner is enough, as the size stays the same.
        return QRect(view->mapToGlobal(inView.topLeft()), inView.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const int index = row();
        if (index < 0) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        // The current entry stays selected when the keyboard is elsewhere, but counts as focused
        // only while the view has the focus.
        if (view->currentEntry() == id) {
            state.selected = true;
            state.focused = view->hasFocus();
        }
        // A hidden view makes its entries invisible; in a shown one, an entry scrolled out of the
        // visible region is merely offscreen.
        if (!view->isVisible())
            state.invisible = true;
        else if (!view->visibleRegion().intersects(view->entryRect(index)))
            state.offscreen = true;
        state.disabled = !view->isEnabled();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The casts matter: each base lies at its own address within the object, and a void
        // pointer can no longer be adjusted by the receiver.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        // A value only once a run has started on the entry: before that there is no progress to read.
        if (type == QAccessible::ValueInterface && entry() && entry()->progress >= 0)
            return static_cast<QAccessibleValueInterface *>(this);
        return nullptr;
    }

    QVariant currentValue() const override
    {
        const FileEntry *entry = this->entry();
        // Without a run the percent is -1, below the minimum of 0, so it is raised to 0.
        return entry ? QVariant(std::max(0, entryPercent(*entry))) : QVariant();
    }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override { return {setFocusAction(), Texts::deleteFile()}; }
    void doAction(const QString &name) override
    {
        // Past this check the view exists as well, since an entry is found only through it.
        if (!isValid())
            return;
        if (name == setFocusAction()) {
            view->setCurrentEntry(id);
            view->setFocus(Qt::OtherFocusReason);
        } else if (name == Texts::deleteFile()) {
            view->removeEntry(id);
        }
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == Texts::deleteFile())
            return {QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText)};
        return {};
    }

    void tellChanges()
    {
        const FileEntry *entry = this->entry();
        if (!entry)
            return;
        const QString description = entryDescription(*entry);
        if (description != toldDescription) {
            // Stored before the event goes out, so that a call arriving while it is delivered
            // finds nothing left to tell.
            toldDescription = description;
            QAccessibleEvent event(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
        const int percent = entryPercent(*entry);
        // Compared in whole percent: progress going from 450 to 457 stays at 45 and sends nothing,
        // 460 sends 46. An entry set back to -1 is told as 0.
        if (percent != toldPercent) {
            toldPercent = percent;
            QAccessibleValueChangeEvent event(this, std::max(0, percent));
            QAccessible::updateAccessibility(&event);
        }
    }

private:
    QPointer<FileRowsView> view;
    quint64 id;
    // What the last events said, so that a change the screen reader cannot hear (the speed, a redrawn row)
    // sends nothing.
    QString toldDescription;
    int toldPercent = -1;
};

// The rows view as a list: its children are the entries, not the row widgets, which come and go as the
// list scrolls.
class ListAccessible : public QAccessibleWidget
{
public:
    explicit ListAccessible(FileRowsView *view) : QAccessibleWidget(view, QAccessible::List) {}

    FileRowsView *view() const { return static_cast<FileRowsView *>(widget()); }

    int childCount() const override
    {
        FileList *list = view()->fileList();
        return list ? list->count() : 0;
    }
    QAccessibleInterface *child(int index) const override { return view()->accessibleEntry(index); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // An interface of another kind fails the cast and gives -1, as does an item whose entry
        // has left the list.
        const auto *item = dynamic_cast<const EntryItem *>(child);
        return item ? item->row() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return view()->accessibleEntry(view()->rowAt(view()->mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface *focusChild() const override
    {
        FileList *list = view()->fileList();
        if (!view()->hasFocus() || !list)
            return nullptr;
        // The keyboard focus is on the view, not on a row, so the current entry is named as the
        // focused child.
        return view()->accessibleEntry(list->rowOf(view()->currentEntry()));
    }
};

// The main window, which Qt would offer as a nameless pane: while idle its title is empty and the system
// shows the program's name in its place, so a screen reader heard nothing when the window came up.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    QString text(QAccessible::Text kind) const override
    {
        const QString text = QAccessibleWidget::text(kind);
        return kind == QAccessible::Name && text.isEmpty() ? QGuiApplication::applicationDisplayName() : text;
    }
};

// Qt passes the class name as a string, so renaming either class without changing the string here
// would silently bring back Qt's own description. Null means that this factory has nothing for the
// object.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("FileRowsView"))
        return new ListAccessible(static_cast<FileRowsView *>(object));
    // A widget of this class embedded in another one is not a window and is left to Qt.
    if (className == QLatin1String("Window") && static_cast<QWidget *>(object)->isWindow())
        return new WindowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// Event filter that turns a plain Enter or Return into a click on the watched button.
class EnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter carries KeypadModifier, so that one is masked out; with Ctrl, Shift
        // or another modifier the key passes on unchanged.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (button && button->isEnabled())
            button->click();
        // The key is consumed even when the button is disabled, so it does not travel on to the
        // parent widget.
        return button != nullptr;
    }
};

} // namespace

void installAccessibleInterfaces()
{
    // The static's initialiser runs once, so further calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed)
}

QAccessibleInterface *newEntryItem(FileRowsView *view, quint64 id) { return new EntryItem(view, id); }

void entryItemChanged(QAccessibleInterface *item)
{
    // Null and interfaces of other kinds fail the cast and are ignored.
    if (auto *entryItem = dynamic_cast<EntryItem *>(item))
        entryItem->tellChanges();
}

// The button is the filter's parent and deletes it along with itself.
void pressOnEnter(QAbstractButton *button) { button->installEventFilter(new EnterPresses(button)); }

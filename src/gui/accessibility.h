#pragma once

#include <QString>

class FileRowsView;
class QAbstractButton;
class QAccessibleInterface;
struct FileEntry;

// What assistive technology (a screen reader, UI Automation on Windows, AT-SPI on Linux) is told about the
// window's parts that Qt cannot describe by itself.

// Rich text as a screen reader should read it: the words without their markup.
QString plainText(const QString &richText);

// An entry as an item of the list: its file's name, and in plain text the folder, the duration, the video
// and audio lines and the message.
QString entryName(const FileEntry &entry);
QString entryDescription(const FileEntry &entry);
// How far the entry's job has gone, in whole percent; -1 before a run has touched it.
int entryPercent(const FileEntry &entry);

// Lets Qt describe the rows view as a list of all its entries, and the main window as a window named by the
// title it shows. Called before the first window or view is made.
void installAccessibleInterfaces();
// A new item for an entry of the view, for the view to register and keep.
QAccessibleInterface *newEntryItem(FileRowsView *view, quint64 id);
// The entry behind the item changed: sends description- and value-changed events for what a screen reader
// has not been told yet. The focus stays where it is.
void entryItemChanged(QAccessibleInterface *item);

// Enter and Return press the button when it has the focus, as Space does. Outside a dialog a button ignores
// them.
void pressOnEnter(QAbstractButton *button);

#pragma once

#include <QString>
#include <QStringList>

// The file name endings the program takes, lower case and without the dot, in the order of
// filelist/mediaformats.def.
QStringList mediaExtensions();

// True when the path ends in '.' and one of those endings, in any letter case.
bool isMediaFile(const QString &path);

// The add dialog's filter, ready for QFileDialog::getOpenFileNames: the media files, then all files,
// joined by ";;".
QString mediaFileDialogFilter();

// What a selection, a drop or the command line stands for, kept in its order. Paths use '/' separators.
//
// A file stays, as an absolute clean path, whatever its ending and wherever it lies: naming a file is the
// user's choice. A folder (hidden or not, through a link or not) stands for the media files inside it and its
// subfolders, leaving out hidden files and folders, `skipFolder` (the output folder) with everything under
// it, and folders already walked, which is where a link back up the tree would lead; a folder reached both
// directly and through a link is listed under its direct path. A folder's files come in the order of their
// paths inside it, compared name by name in natural order by the Persian alphabet with letter case ignored
// ("lecture 2" before "lecture 10"), so a subfolder's files stand where the subfolder's name falls among the
// folder's own files. A path that does not exist is dropped (and added to `missing` as given, when that is
// set), and a path that comes again keeps its first place, missing or not.
QStringList expandMediaPaths(const QStringList &paths, const QString &skipFolder,
                             QStringList *missing = nullptr);

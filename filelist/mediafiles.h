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

// What a selection, a drop or the command line stands for, in its order:
// - a file stays, as an absolute clean path, whatever its ending: naming a file is the user's choice;
// - a folder stands for the media files inside it and in its subfolders, leaving out hidden files and
// folders,
//   `skipFolder` (the output folder) with everything under it, and folders a symbolic link leads back into;
//   they come in the order of their paths inside the folder, compared name by name in natural order with
//   letter case ignored ("lecture 2" before "lecture 10"), so a subfolder's files stand where the
//   subfolder's name falls among the folder's own files;
// - a path that does not exist is dropped.
// A path that comes again keeps its first place. Paths use '/' separators.
QStringList expandMediaPaths(const QStringList &paths, const QString &skipFolder);

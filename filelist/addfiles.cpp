/*
 * Opens a modal file picker in the given folder, or on the desktop if that is empty; cancelling it
 * returns an empty list.
 */
#include "filelist/addfiles.h"

#include "app/texts.h"

#include <QFileDialog>
#include <QStandardPaths>

QStringList chooseFiles(QWidget *parent, const QString &folder)
{
    const QString start =
        folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : folder;
    return QFileDialog::getOpenFileNames(parent, Texts::addFilesCaption(), start,
                                         QStringLiteral("Media (*.mp4 *.m4v *.m4a *.mp3 *.mkv *.avi *.wav)"));
}

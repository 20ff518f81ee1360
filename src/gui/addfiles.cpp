/*
 * Asks for media files in Qt's open dialog and returns the chosen paths.
 */
#include "gui/addfiles.h"

#include "core/filelist/mediafiles.h"
#include "core/texts.h"

#include <QFileDialog>
#include <QStandardPaths>

QStringList chooseFiles(QWidget *parent, const QString &folder)
{
    const QString start =
        folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : folder;
    // Cancelling the dialog gives an empty list.
    return QFileDialog::getOpenFileNames(parent, Texts::addFilesCaption(), start, mediaFileDialogFilter());
}

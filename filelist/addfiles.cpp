#include "filelist/addfiles.h"

#include "app/settingskeys.h"
#include "app/texts.h"
#include "filelist/wfile.h"
#include "window/window.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

int appendFiles(Window *window, const QStringList &paths, QWidget *introLabel)
{
    if (paths.isEmpty())
        return 0;
    window->settings->setValue(Keys::openFolder(), QFileInfo(paths.first()).absolutePath());

    QSet<QString> listed;
    for (int i = 0; i < window->fileListLayout->count(); ++i)
        listed.insert(static_cast<WFile *>(window->fileListLayout->itemAt(i)->widget())->path);
    int added = 0;
    for (const QString &path : paths) {
        // Only rows that were there before this selection count: a path chosen twice in one selection
        // cannot happen with the file dialog.
        if (listed.contains(path))
            continue;
        window->fileListLayout->addWidget(new WFile(window, path));
        ++added;
    }
    introLabel->hide();
    return added;
}

void addFiles(Window *window, QWidget *introLabel)
{
    const QString folder =
        window->settings
            ->value(Keys::openFolder(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toString();
    const QStringList paths =
        QFileDialog::getOpenFileNames(window, Texts::addFilesCaption(), folder,
                                      QStringLiteral("Media (*.mp4 *.m4v *.m4a *.mp3 *.mkv *.avi *.wav)"));
    appendFiles(window, paths, introLabel);
}

#pragma once

#include <QFileInfo>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QVBoxLayout;
class Window;

// One row of the file list: the file, what its probe found, its progress bar and its message line.
class WFile : public QWidget
{
public:
    // Builds the row and queues its probe. The caller appends the row to the window's file list.
    WFile(Window *window, const QString &path);
    ~WFile() override;

    // Shows a message in the row's error line; an empty message changes nothing.
    void showError(const QString &message);

    // The probe's two endings, reported by the probe queue.
    void probeFailed(const QString &message);
    void probeFinished(int exitCode, const QByteArray &output);
    // True once the probe has ended, whichever way.
    bool isProbed() const { return probed; }

    bool done = false;
    bool invalid = false;
    int duration = 0;
    int width = 0;
    int height = 0;
    QString path;
    QFileInfo fileInfo;
    QProgressBar *progressBar = nullptr;
    QLabel *errorLabel = nullptr;
    QVBoxLayout *infoLayout = nullptr;

private:
    void reject(const QString &message);

    Window *window;
    QLabel *durationLabel = nullptr;
    bool probed = false;
};

/*
 * Builds a file's row of widgets, puts its probe in line and takes in the result. A probe ends in
 * probeFailed or probeFinished; both settle the row's fields, mark it probed and only then tell
 * the window through probeEnded. A rejected row has done and invalid set together.
 */
#include "filelist/wfile.h"

#include "app/texts.h"
#include "filelist/probequeue.h"
#include "filelist/probereport.h"
#include "window/window.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

WFile::WFile(Window *window, const QString &path) : window(window)
{
    // The layouts hand each widget added to them to the widget they manage, so the row owns its
    // parts and none is deleted by hand.
    auto *rowLayout = new QVBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    auto *deleteButton = new QPushButton;
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setFixedSize(12, 12);
    deleteButton->setFlat(true);
    deleteButton->setIcon(QIcon(QStringLiteral(":/img/del.svg")));
    deleteButton->setIconSize(QSize(8, 8));
    deleteButton->setCursor(Qt::PointingHandCursor);
    deleteButton->setStyleSheet(QStringLiteral("margin-top: 3px"));
    connect(deleteButton, &QAbstractButton::clicked, this, [this] { this->window->removeFile(this); });
    headerLayout->addWidget(deleteButton);

    this->path = path;
    fileInfo = QFileInfo(path);
    auto *nameLabel = new QLabel(fileInfo.absoluteFilePath());
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    headerLayout->addWidget(nameLabel);
    headerLayout->addStretch(1);
    durationLabel = new QLabel;
    durationLabel->setObjectName(QStringLiteral("durationLabel"));
    headerLayout->addWidget(durationLabel);
    rowLayout->addWidget(header);

    auto *info = new QWidget;
    infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    rowLayout->addWidget(info);
    rowLayout->addSpacing(6);

    progressBar = new QProgressBar;
    // Progress counts in thousandths: 250 fills a quarter of the bar.
    progressBar->setMaximum(1000);
    progressBar->setMaximumHeight(8);
    progressBar->setTextVisible(false);
    rowLayout->addWidget(progressBar);
    rowLayout->addSpacing(4);

    errorLabel = new QLabel;
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setStyleSheet(QStringLiteral("color: #900; font-weight: bold"));
    errorLabel->hide();
    rowLayout->addWidget(errorLabel);

    // Comes last, because the probe's endings write to the labels and the layout made above. The
    // window's queue must exist before a row is built.
    window->probeQueue->enqueue(this);
}

WFile::~WFile() = default;

void WFile::showError(const QString &message)
{
    if (message.isEmpty())
        return;
    errorLabel->setText(message);
    errorLabel->show();
}

// The flags are set even when the message is empty; showError then leaves the label as it was.
void WFile::reject(const QString &message)
{
    showError(message);
    done = true;
    invalid = true;
}

void WFile::probeFailed(const QString &message)
{
    reject(message);
    probed = true;
    window->probeEnded(this);
}

void WFile::probeFinished(int exitCode, const QByteArray &output)
{
    probed = true;
    if (exitCode != 0) {
        reject(Texts::probeReadError());
    } else {
        const ProbeReport report = readProbeReport(output, path);
        // Taken over before the error check, so a file refused for its streams still shows its
        // length, while its width and height stay 0.
        duration = report.duration;
        durationLabel->setText(durationText(report.duration));
        if (!report.error.isEmpty()) {
            reject(report.error);
        } else {
            width = report.width;
            height = report.height;
            for (const QString &line : report.infoLines)
                infoLayout->addWidget(new QLabel(line));
        }
    }
    // Reached on all three paths, with the fields final and isProbed already true.
    window->probeEnded(this);
}

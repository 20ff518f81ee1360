#pragma once

#include <QStringList>

class QWidget;

// The add dialog: asks for media files, starting in `folder` (the desktop when empty).
QStringList chooseFiles(QWidget *parent, const QString &folder);

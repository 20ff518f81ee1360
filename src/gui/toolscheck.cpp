#include "window/toolscheck.h"

#include "app/texts.h"
#include "app/tools.h"
#include "dialog/wdialog.h"

#include <QCoreApplication>

void checkTools(QWidget *window)
{
    if (Tools::present(QCoreApplication::applicationDirPath(), Tools::executableSuffix()))
        return;
    (new WDialog(window))->addButton(Texts::closeButton(), {})->showMessage(Texts::toolsMissing());
}

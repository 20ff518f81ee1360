/*
 * Opens a message with one button, which Escape also presses, without waiting, unless the tools
 * are present.
 */
#include "gui/toolscheck.h"

#include "core/texts.h"
#include "core/tools/tools.h"
#include "gui/messagedialog.h"

#include <QCoreApplication>

void checkTools(QWidget *window)
{
    if (Tools::present(QCoreApplication::applicationDirPath(), Tools::executableSuffix()))
        return;
    (new MessageDialog(window))->addButton(Texts::closeButton(), {})->showMessage(Texts::toolsMissing());
}

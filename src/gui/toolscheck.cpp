#include "gui/toolscheck.h"

#include "core/texts.h"
#include "core/tools/tools.h"

#include "gui/messagedialog.h"

#include <QCoreApplication>

QString toolsMissingText()
{
    // A Windows copy comes as a zip or an installer with its tools; elsewhere the system's package is the
    // usual way to get them.
#ifdef Q_OS_WIN
    return Texts::toolsMissing();
#else
    return Texts::toolsMissingLinux();
#endif
}

void checkTools(QWidget *window)
{
    if (Tools::present(QCoreApplication::applicationDirPath(), Tools::executableSuffix()))
        return;
    (new MessageDialog(window))->addButton(Texts::closeButton(), {})->showMessage(toolsMissingText());
}

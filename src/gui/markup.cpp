/*
 * Wraps the core's words in inline-styled HTML for the window's labels. Each text is escaped
 * before it goes between the tags, so a "<" or "&" in it is shown as typed and cannot break the
 * markup around it.
 */
#include "gui/markup.h"

#include "core/texts.h"

namespace Markup {

QString intro()
{
    return QStringLiteral(
               "<div style='font-size: 24px; font-weight: bold; margin-bottom: 15px; color: #222'>") +
           Texts::introTitle().toHtmlEscaped() +
           QStringLiteral(
               "</div><div style='font-size: 14px; line-height: 1.1; margin-bottom: 10px; color: #555'>") +
           Texts::introHelp().toHtmlEscaped() +
           QStringLiteral("</div><div style='color: #900; line-height: 1.1'>") +
           Texts::introPlayers().toHtmlEscaped() + QStringLiteral("</div>");
}

// Kept apart from intro() because Window joins the two for display but builds the label's
// accessible name from intro() alone.
QString aboutLink()
{
    return QStringLiteral("<div style='margin-top: 12px'><a href='about' style='color: #61D'>") +
           Texts::aboutLink().toHtmlEscaped() + QStringLiteral("</a></div>");
}

QString settingsHeading()
{
    return QStringLiteral("<div style='font-size:14px; font-weight: bold'>") +
           Texts::settingsHeading().toHtmlEscaped() + QStringLiteral("</div>");
}

QString warningNote()
{
    return QStringLiteral("<div style='color: #900; font-size: 12px'><b>") +
           Texts::warningLead().toHtmlEscaped() + QStringLiteral("</b> ") +
           Texts::warningNote().toHtmlEscaped() + QStringLiteral("</div>");
}

} // namespace Markup

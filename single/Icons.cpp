/*
 * Asks the theme first, then the style of the QApplication, which must exist.
 */
#include "Icons.h"

#include <QApplication>

QIcon ThemeIcon(const QString& themeName, QStyle::StandardPixmap fallback)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return QApplication::style()->standardIcon(fallback);
}

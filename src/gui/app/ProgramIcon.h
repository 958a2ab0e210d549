#pragma once
// The program icon, one picture for the window, the tray and the desktop menu:
// the hicolor bitmaps that are installed for the desktop are compiled in too,
// so a tray asking for 22 pixels gets the 22-pixel drawing, not a shrunk one.

#include <QIcon>

namespace morvia {

inline QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/morvia.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace morvia

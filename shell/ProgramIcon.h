// The program icon, painted in code so that the program needs no image plug-in: the same picture as the
// installed vandrel.svg (a kept node card above a struck-out duplicate card).
#pragma once

#include <QIcon>
#include <QPixmap>

// The icon at size × size device-independent pixels.
QPixmap ProgramIconPixmap(int size);
// The icon at the usual window and task-bar sizes.
QIcon ProgramIcon();

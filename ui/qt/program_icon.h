// The program's icon, for the strip's window and the notification area.
//
// Qt's own icon engine keeps every pixmap it hands out in the shared pixmap
// cache, and a pixmap put there starts a timer that trims the cache half a
// minute later: the clock, sitting idle with nothing armed, would be woken
// for it. This engine keeps the pixmaps itself: the drawn sizes as they are,
// and each other size asked for scaled once from the nearest larger one.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

namespace vmkt {

// An icon of the given square pixmaps, one per size; asked for another size
// it answers the nearest larger one scaled down (the largest as it is when
// none is larger, as Qt's own icons do). A null pixmap among them is left out.
QIcon iconOfPixmaps(const QList<QPixmap>& sizes);

} // namespace vmkt

// The controller's tray pictures: the status list (running, stopped, backup failed) and the two
// pairs cycled while the service starts or stops and while a backup runs.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

#include "arv/controller/tray_states.h"

namespace arv {

// One icon for a fixed state, two for a cycling one.
QList<QIcon> CtrlIconList(TTrayIcon icon);
// The picture of the backup-now button.
QPixmap SaveNowPicture();
// The picture of the folder buttons.
QPixmap FolderPicture();

}  // namespace arv

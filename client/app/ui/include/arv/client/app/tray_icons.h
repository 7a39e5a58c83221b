// The pictures of the client: the login banner, the about picture and the four icon lists of the
// tray (online, new notices, connecting, offline), drawn rather than loaded.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

#include "arv/client/app/tray_state.h"

namespace arv {

QList<QIcon> TrayIconList(TTrayIcons list);
QPixmap BannerPicture(int width, int height);
QPixmap AboutPicture();

}  // namespace arv

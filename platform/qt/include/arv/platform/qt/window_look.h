// How our windows place themselves and which small icons their lists and menus show.
#pragma once

#include <QIcon>
#include <QString>

class QCoreApplication;
class QWidget;

namespace arv {

// Moves the window so that its frame stands in the middle of its screen's free area.
void CentreOnScreen(QWidget& window);

// The small icon of a file's type, from the name's extension; the file need not exist. The icon
// theme's icon for the type where the desktop has one, else the style's file icon, so that a row
// never stands without one.
QIcon FileTypeIcon(const QString& fileName);

// Qt's own texts (file dialogs, the edit fields' menus, standard buttons) in Chinese: installs
// Qt's zh_CN translation on the application. False when it is not installed on this machine.
bool InstallQtChineseTranslation(QCoreApplication& app);

}  // namespace arv

/*
 * Shows one fixed picture in a modal dialog, with no margins and no resizing, so the window is
 * exactly as large as the picture.
 */
#include "TFormAbout.h"

#include <QLabel>
#include <QVBoxLayout>

#include "trayicons.h"

namespace arv {

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("关于..."));
  setModal(true);
  auto* picture = new QLabel;
  picture->setPixmap(AboutPicture());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(picture);
  setFixedSize(sizeHint());
}

}  // namespace arv

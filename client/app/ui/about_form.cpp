/*
 * Shows one picture edge to edge in a modal dialog that cannot be resized.
 */
#include "arv/client/app/about_form.h"

#include <QLabel>
#include <QVBoxLayout>

#include "arv/client/app/tray_icons.h"

namespace arv {

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("关于..."));
  setModal(true);
  auto* picture = new QLabel;
  picture->setPixmap(AboutPicture());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(picture);
  // Must follow addWidget: the size hint comes from the layout and its picture.
  setFixedSize(sizeHint());
}

}  // namespace arv

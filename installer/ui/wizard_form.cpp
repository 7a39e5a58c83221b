/*
 * Shows a short preparing box whose bar is driven by a timer alone and measures no real work.
 * Showing the box centres it and starts Timer1; a full bar accepts the dialog, while the cancel
 * button stops the timer and rejects it.
 */
#include "arv/installer/wizard_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/installer/setup_page.h"

namespace arv {

using namespace insttexts;

TFormWizard::TFormWizard(const QString& titleText, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Ui(SetupCaption));
  // No border icons: only "取消" ends it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  QString text = titleText + Ui(Preparing);
  // replace() changes text in place and returns it, so the label gets plain line feeds instead of
  // CR LF pairs.
  lbl_Text = new QLabel(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this);
  lbl_Text->setWordWrap(true);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  BBtn_Cancel = new QPushButton(Ui(Cancel), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl_Text);
  layout->addWidget(ProgressBar1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(BBtn_Cancel);
  layout->addLayout(row);
  setFixedSize(440, 150);
  Timer1.setInterval(100);
  connect(&Timer1, &QTimer::timeout, this, [this] {
    // Steps of 10 every 100 ms take the bar through 10, 20 and so on to 100, so the tenth tick,
    // after about one second, accepts the dialog.
    ProgressBar1->setValue(ProgressBar1->value() + 10);
    if (ProgressBar1->value() >= 100) {
      // Stopped before accept(), so no later tick can accept a second time.
      Timer1.stop();
      accept();
    }
  });
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] {
    Timer1.stop();
    reject();
  });
}

void TFormWizard::showEvent(QShowEvent* event) {
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
  Timer1.start();
}

}  // namespace arv

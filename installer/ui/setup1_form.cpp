/*
 * Shows the licence text and lets the user go on only through the yes button. The text is read
 * once, when the page is constructed, so going back and forth shows the same text without another
 * read.
 */
#include "arv/installer/setup1_form.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"
#include "arv/installer/setup0_form.h"
#include "arv/installer/setup2_form.h"
#include "arv/platform/core/file_io.h"
#include "arv/product/product_key.h"

namespace arv {

using namespace insttexts;

QString LicenceText(const std::filesystem::path& installerFolder) {
  std::string text;
  // Any read status but Ok gives an empty text, not just a missing file.
  if (ReadWholeFile(installerFolder / InstalledTreeName / "license.txt", text) != TReadStatus::Ok) return {};
  // The explicit length keeps text after an embedded zero byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TFormSetup1::TFormSetup1(TFormMain& wizard) : TSetupPage(wizard, LicenceHeader, LicenceSubheader) {
  AddText(LicencePageDown);
  Memo_Licence = new QPlainTextEdit(this);
  Memo_Licence->setReadOnly(true);
  Memo_Licence->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_Licence->setPlainText(LicenceText(wizard.InstallerFolder()));
  Body()->addWidget(Memo_Licence, 1);
  AddText(LicenceQuestion);
  AddText(LicenceMust);
  BBtn_Back = AddButton(Back);
  BBtn_Yes = AddButton(Yes);
  BBtn_No = AddButton(No);
  BBtn_Yes->setDefault(true);
  connect(BBtn_Back, &QPushButton::clicked, this, [this] { wizard_.Go(this, wizard_.Setup0()); });
  connect(BBtn_Yes, &QPushButton::clicked, this, [this] { wizard_.Go(this, wizard_.Setup2()); });
  connect(BBtn_No, &QPushButton::clicked, this, [this] { close(); });
}

void TFormSetup1::showEvent(QShowEvent* event) {
  TSetupPage::showEvent(event);
  // Focus in the box lets Page Down scroll the agreement without a click first.
  Memo_Licence->setFocus();
}

}  // namespace arv

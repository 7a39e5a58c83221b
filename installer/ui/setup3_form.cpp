/*
 * Holds the install folder and hands it to the page logic. SetFolder is the one place that changes
 * it, keeping the value, the label and the tooltip in step, whether it comes from the default or
 * from the picker. NextClick goes on only when FolderNext answers Progress.
 */
#include "arv/installer/setup3_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/common/file_helpers.h"
#include "arv/common/text_helpers.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"
#include "arv/installer/setup2_form.h"
#include "arv/installer/setup4_form.h"

namespace arv {

using namespace insttexts;

TFormSetup3::TFormSetup3(TFormMain& wizard) : TSetupPage(wizard, FolderHeader, EnterYourData) {
  AddText(FolderText1);
  AddText(FolderText2);
  AddText(FolderText3);
  Body()->addStretch();
  auto* group = new QGroupBox(Ui(FolderGroup), this);
  auto* row = new QHBoxLayout(group);
  lbl_CopyPath = new QLabel(group);
  BBtn_Browse = new QPushButton(Ui(Browse), group);
  BBtn_Browse->setAutoDefault(false);
  row->addWidget(lbl_CopyPath, 1);
  row->addWidget(BBtn_Browse);
  Body()->addWidget(group);
  BBtn_Back = AddButton(Back);
  BBtn_Next = AddButton(Next);
  BBtn_Cancel = AddButton(Cancel);
  BBtn_Next->setDefault(true);
  connect(BBtn_Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(BBtn_Back, &QPushButton::clicked, this, [this] { wizard_.Go(this, wizard_.Setup2()); });
  connect(BBtn_Next, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });
}

void TFormSetup3::SetFolder(std::string folder) {
  folder_ = std::move(folder);
  // Only the label is shortened; folder_ and the tooltip keep the full path, and NextClick uses
  // folder_.
  lbl_CopyPath->setText(QString::fromStdString(ShortenPath(folder_, 56)));
  lbl_CopyPath->setToolTip(QString::fromStdString(folder_));
}

void TFormSetup3::showEvent(QShowEvent* event) {
  // A folder chosen earlier is dropped when the user comes back to this page.
  SetFolder(TSetupPages::DefaultFolder());
  TSetupPage::showEvent(event);
  BBtn_Next->setFocus();
}

void TFormSetup3::BrowseClick() {
  // PickFolder can be called without a test because the main form fills in a default. A cancelled
  // picker returns nothing and leaves the folder unchanged.
  if (std::optional<std::string> chosen = wizard_.Deps().PickFolder(folder_, this)) SetFolder(TrimText(*chosen));
}

void TFormSetup3::NextClick() {
  if (wizard_.Pages().FolderNext(folder_) == TFolderNext::Progress) wizard_.Go(this, wizard_.Setup4());
}

}  // namespace arv

// Stampwright: the seal-file maker. One dialog; the program ends when it closes.
#include <QApplication>

#include <cstdio>

#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/sealmaker/file_dialogs.h"
#include "arv/sealmaker/seal_tool_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  arv::TQtFileDialogs files;
  arv::CSealToolDlg dialog(files);
  arv::QtMessageBoxPresenter boxes(&dialog);
  arv::SetMessageBoxPresenter(&boxes);
  dialog.exec();
  arv::SetMessageBoxPresenter(nullptr);
  return 0;
}

// upgrade: the client updater. The client starts it without arguments after it has downloaded a new
// client program, and hands it its commands over the window endpoint.
#include <QApplication>

#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/updater/key/built_in_key.h"
#include "arv/updater/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the window ends the program when it closes, boxes or not
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);

  arv::TFormMainDeps deps;
  deps.Root = arv::TSystemRoot::FromEnvironment();
  if (!deps.Root.EnsureFolders()) return 1;
  deps.Key = arv::BuiltInUpdateKey();
  arv::TFormMain form(std::move(deps));
  if (!form.OpenEndpoint()) return 1;
  QObject::connect(&form, &arv::TFormMain::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
  form.show();
  return app.exec();
}

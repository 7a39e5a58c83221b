#include "arv/uninstaller/main_form.h"

#include <QApplication>
#include <QMetaObject>

#include "arv/platform/core/system_root.h"
#include "arv/uninstaller/finish_form.h"
#include "arv/uninstaller/setup0_form.h"
#include "arv/uninstaller/setup4_form.h"

namespace arv::uninst {

TFormMain::TFormMain(TUninstallDeps deps, std::function<void()> endUninstaller, QWidget* parent)
    : QWidget(parent), deps_(WithDefaults(std::move(deps))), endUninstaller_(std::move(endUninstaller)) {
  if (!deps_.Messenger) {
    ownMessenger_ = std::make_unique<TSocketWindowMessenger>(TSystemRoot(deps_.SystemRoot));
    deps_.Messenger = ownMessenger_.get();
  }
  if (!deps_.Post)
    deps_.Post = [this](std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); };
  welcome_ = std::make_unique<TWelcomePage>(state_, deps_);
  // Made in the order of the product's forms; this one stands between the welcome page and the others.
  setup0_ = new TFormSetup0(*this);
  finish_ = new TFormFinish(*this);
  setup4_ = new TFormSetup4(*this);
}

TFormMain::~TFormMain() {
  ended_ = true;
  // The delete thread ends before the pages it reports to.
  delete setup4_;
  delete finish_;
  delete setup0_;
}

void TFormMain::Start() { setup0_->show(); }

void TFormMain::End() {
  if (ended_) return;
  ended_ = true;
  for (QWidget* page : {static_cast<QWidget*>(setup0_), static_cast<QWidget*>(finish_), static_cast<QWidget*>(setup4_)})
    page->hide();
  if (endUninstaller_) endUninstaller_();
  else QApplication::quit();
}

}  // namespace arv::uninst

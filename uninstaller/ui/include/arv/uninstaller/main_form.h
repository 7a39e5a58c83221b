// TFormMain: the uninstaller's form that is never shown. It holds the uninstaller's state and the
// logic of its pages, makes the pages at start in their order (the welcome page TFormSetup0 first,
// the main window), and ends the uninstaller.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "arv/uninstaller/removal_page.h"
#include "arv/uninstaller/uninstall_state.h"
#include "arv/uninstaller/welcome_page.h"

namespace arv::uninst {

class TFormFinish;
class TFormSetup0;
class TFormSetup4;

class TFormMain : public QWidget {
  Q_OBJECT

 public:
  // endUninstaller runs at the end; empty: the application quits.
  explicit TFormMain(TUninstallDeps deps, std::function<void()> endUninstaller = {}, QWidget* parent = nullptr);
  ~TFormMain() override;

  // Shows the welcome page.
  void Start();

  TUninstallState& State() { return state_; }
  const TUninstallDeps& Deps() const { return deps_; }
  TWelcomePage& Welcome() { return *welcome_; }

  // Every page goes and the uninstaller ends.
  void End();
  bool Ended() const { return ended_; }

  TFormSetup0* Setup0() const { return setup0_; }
  TFormFinish* Finish() const { return finish_; }
  TFormSetup4* Setup4() const { return setup4_; }

 private:
  TUninstallDeps deps_;
  std::function<void()> endUninstaller_;
  std::unique_ptr<TWindowMessenger> ownMessenger_;
  TUninstallState state_;
  std::unique_ptr<TWelcomePage> welcome_;
  bool ended_ = false;

  TFormSetup0* setup0_ = nullptr;
  TFormFinish* finish_ = nullptr;
  TFormSetup4* setup4_ = nullptr;
};

}  // namespace arv::uninst

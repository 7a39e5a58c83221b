// TArvIIS: the web sites of another web server (IIS on Windows) that may hold the web port the
// installer wants, and their stop. No such server exists here: TUnavailableIIS answers "not
// available" and finds no site. TFakeIIS stands in for one in tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "arv/common/text_helpers.h"

namespace arv {

// Site states as the server reports them.
enum : int {
  IISStarting = 1, IISStarted = 2, IISStopping = 3, IISStopped = 4, IISPausing = 5, IISPaused = 6, IISContinuing = 7,
};

class TArvIIS {
 public:
  virtual ~TArvIIS() = default;
  virtual bool IsIISAvailable() const = 0;
  // The sites numbered 1, 2, ... without a gap; 0 when not available.
  virtual int GetSiteCount() = 0;
  // The state 1..7; 0 when not available, the site is missing or reports anything else.
  virtual int GetSiteState(int site) = 0;
  // False when not available, the site is missing or does not stop.
  virtual bool StopSite(int site) = 0;
  // The site's name (GBK); empty when not available or missing.
  virtual std::string GetSiteComment(int site) = 0;
  // The port of each binding, in order (BindingPorts); empty when not available or missing.
  virtual TStringList GetSitePorts(int site) = 0;
};

// The port texts of bindings "ip:port:host header": each binding is split at ":" and at blanks,
// honouring double quotes; one of exactly three pieces gives its middle piece, any other nothing.
TStringList BindingPorts(const TStringList& bindings);

class TUnavailableIIS final : public TArvIIS {
 public:
  bool IsIISAvailable() const override { return false; }
  int GetSiteCount() override { return 0; }
  int GetSiteState(int) override { return 0; }
  bool StopSite(int) override { return false; }
  std::string GetSiteComment(int) override { return {}; }
  TStringList GetSitePorts(int) override { return {}; }
};

// Sites by number; a stop of a stoppable site sets it stopped. Records the stops.
class TFakeIIS final : public TArvIIS {
 public:
  struct Site {
    std::string comment;
    int status = IISStarted;
    TStringList bindings;
    bool stoppable = true;
  };
  std::map<int, Site> sites;
  bool available = true;
  std::vector<int> stops;

  bool IsIISAvailable() const override { return available; }
  int GetSiteCount() override;
  int GetSiteState(int site) override;
  bool StopSite(int site) override;
  std::string GetSiteComment(int site) override;
  TStringList GetSitePorts(int site) override;

 private:
  Site* Find(int site);
};

}  // namespace arv

/*
 * Answers questions about web sites from an in-memory table and extracts port numbers from binding
 * texts. Lookups by site number share one helper that honours the available flag, so an
 * unavailable server and an unknown number give the same null, zero or empty answer. A successful
 * stop changes the state that later queries report.
 */
#include "arv/common/arv_iis.h"

namespace arv {

namespace {

// Bytes from 0x80 up fail one of the two bounds whether char is signed or not, so multi-byte text
// is not split.
bool Blank(char c) { return c >= 1 && c <= ' '; }

// The delimited-text split of the class library: items end at the delimiter or at blanks, a
// double-quoted item may hold both ("" inside stands for one quote), and a delimiter at the very
// end adds an empty item.
TStringList SplitDelimited(const std::string& text, char delimiter) {
  TStringList items;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && Blank(text[i])) ++i;
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(text[i++]);
      }
    } else {
      while (i < n && !Blank(text[i]) && text[i] != delimiter) item.push_back(text[i++]);
    }
    items.push_back(item);
    while (i < n && Blank(text[i])) ++i;
    if (i < n && text[i] == delimiter) {
      if (i + 1 == n) items.emplace_back();
      do {
        ++i;
      } while (i < n && Blank(text[i]));
    }
  }
  return items;
}

}  // namespace

TStringList BindingPorts(const TStringList& bindings) {
  TStringList ports;
  for (const std::string& binding : bindings) {
    const TStringList pieces = SplitDelimited(binding, ':');
    // ":80:" splits into "", "80" and "", so the port is "80". A binding with another number of
    // pieces is skipped.
    if (pieces.size() == 3) ports.push_back(pieces[1]);
  }
  return ports;
}

TFakeIIS::Site* TFakeIIS::Find(int site) {
  if (!available) return nullptr;
  auto it = sites.find(site);
  return it == sites.end() ? nullptr : &it->second;
}

int TFakeIIS::GetSiteCount() {
  if (!available) return 0;
  // Counts consecutive keys from 1: with sites 1, 2 and 4 the result is 2.
  int count = 0;
  while (sites.contains(count + 1)) ++count;
  return count;
}

int TFakeIIS::GetSiteState(int site) {
  const Site* s = Find(site);
  return s && s->status >= IISStarting && s->status <= IISContinuing ? s->status : 0;
}

bool TFakeIIS::StopSite(int site) {
  Site* s = Find(site);
  if (!s) return false;
  // Recorded before the stoppable test, so refused stops are listed too, but unknown sites are
  // not.
  stops.push_back(site);
  if (!s->stoppable) return false;
  s->status = IISStopped;
  return true;
}

std::string TFakeIIS::GetSiteComment(int site) {
  const Site* s = Find(site);
  return s ? s->comment : std::string();
}

TStringList TFakeIIS::GetSitePorts(int site) {
  const Site* s = Find(site);
  return s ? BindingPorts(s->bindings) : TStringList();
}

}  // namespace arv

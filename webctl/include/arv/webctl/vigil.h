// Vigil_oa: starts, restarts or stops the installed tree's web server and database, and notes what
// it did in its status file oainfo.ini (section "system"; nothing reads it).
#pragma once

#include <filesystem>
#include <string_view>

#include "arv/platform/core/key_store.h"
#include "arv/webctl/web_stack.h"

namespace arv {

enum class TVigilCommand { Start, Restart, Shutdown };

// The first argument alone decides, compared exactly: "restart", "shutdown", else a start.
TVigilCommand ParseVigilCommand(int argc, const char* const* argv);

// One run for the tree named by the product key. Runs for the same tree are serialised by a lock
// on the tree's folder; a run never fails: what could not be done is simply not done.
void RunVigil(TVigilCommand command, const TKeyStore& store, const std::filesystem::path& statusFile,
              const TWebStackPrograms& programs = {});

}  // namespace arv

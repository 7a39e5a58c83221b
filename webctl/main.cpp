// Vigil_oa [restart|shutdown]: writes nothing to its console and always ends with 0.
#include "arv/common/file_helpers.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/core/system_root.h"
#include "arv/webctl/vigil.h"

int main(int argc, char** argv) {
  try {
    const arv::TFileKeyStore store(arv::TSystemRoot::FromEnvironment().RegistryFolder());
    arv::RunVigil(arv::ParseVigilCommand(argc, argv), store, arv::ExeFolder() / "oainfo.ini");
  } catch (...) {
    // nothing is reported: the caller ignores the result
  }
  return 0;
}

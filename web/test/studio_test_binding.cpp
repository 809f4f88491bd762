// The one export the module test needs beyond the page's module: the digest
// the kept golden sweep holds for each record, computed by the tests' own
// code on the latest run's record.
#include <emscripten/emscripten.h>

#include <string>

#include "golden_sweep.h"
#include "studio_binding.h"

extern "C" EMSCRIPTEN_KEEPALIVE const char *studio_test_record_digest() {
  static std::string digest;
  digest = lumivex::test::RecordDigest(studio_record());
  return digest.c_str();
}

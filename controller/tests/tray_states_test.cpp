/*
 * Checks that state 0 yields an empty result, not a default row.
 */
#include "arv/controller/tray_states.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(TrayStates, UnknownStateHasNoRow) { EXPECT_FALSE(TrayStateRow(0)); }

}  // namespace
}  // namespace arv

#pragma once
// Test builds only: a back-end clock fixed by the test, and a save dialog that answers what the
// test says.
//
//   KVISL_TEST_NOW=<seconds since 1970, UTC>  the wall clock the history reads starts there
//                                             and runs on from the moment the program started.
//   KVISL_TEST_SAVE_PATH=<path>               every save dialog answers this path (unset: cancelled).
//   KVISL_TEST_OWNER=<owner key>              the history's statistics read that account's rows.
#include <memory>

#include "base/clock.hpp"
#include "shell/services.hpp"

namespace vimse::test_desktop {

// Null when KVISL_TEST_NOW is unset or unreadable (then the system clock is used).
const base::Clock* test_wall_clock();

std::shared_ptr<shell::DialogService> test_dialogs();

// Makes KVISL_TEST_OWNER the signed-in owner of the history's figures, when set.
void apply_test_owner();

}  // namespace vimse::test_desktop

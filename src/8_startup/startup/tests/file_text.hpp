#pragma once
// A file's whole text for a test to compare; empty when the file is missing.
#include "base/testing/test_files.hpp"

namespace vimse::test {

using base::testing::slurp;

}  // namespace vimse::test

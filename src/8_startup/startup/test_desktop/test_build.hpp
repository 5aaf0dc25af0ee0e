#pragma once
// The test build's start-up: what its kvisla (test_main.cpp) installs before the entry runs, so
// that the same product runs on the test desktop, answers the /test/ routes and the test commands,
// and takes the tests' stand-ins from the environment:
//
//   KVISL_TEST_BACKEND=<http address on loopback>  the back end's project address.
//   KVISL_TEST_KALENDER=<http origin on loopback>  every calendar provider's origin, with test
//                                                  client ids where the build has none.
//   KVISL_TEST_FEEDBACK_TOKEN=<token>              the feedback report's token.
//   KVISL_TEST_CATALOG=<file>, KVISL_TEST_KVISL_MODELS=<file>
//                                                  the model catalogue and the product's model
//                                                  list in place of the embedded ones (a file that
//                                                  cannot be read panics).
//
// Plain http to loopback is taken everywhere, for the loopback fakes. The simulated desktop and
// the page tests' endpoints: desktop.hpp, page_test.hpp, test_services.hpp.

namespace vimse::test_desktop {

void install_test_build();

}  // namespace vimse::test_desktop

#pragma once
// The speed test over the running application: its managed state, the process's polish server and
// KVISL_FINPUSS_WARM_WAIT_MS.
namespace shell {
class App;
}

namespace kvisl {

struct SpeedTestHost;  // startup/speed_test.hpp

SpeedTestHost speed_test_host_for_app(shell::App& app);

}  // namespace kvisl

// kv-hub-fetch: one hub download in a process of its own, for the tests that kill it midway.
//
//   HF_ENDPOINT=http://127.0.0.1:PORT kv-hub-fetch CACHE_ROOT REPO REVISION FILE STREAMS CHUNK_BYTES
//
// Prints "ok <snapshot path>" or "error <the client's error>" and exits 0 or 1.
#include <cstdio>
#include <string>

#include "3_managers/model/hub/hub_client.hpp"
#include "base/runtime.hpp"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: kv-hub-fetch CACHE_ROOT REPO REVISION FILE STREAMS CHUNK_BYTES\n");
    return 2;
  }
  auto settings = vimse::model::hub_client_settings_from_env(argv[1], std::stoul(argv[5]));
  if (!settings) {
    std::printf("error %s\n", settings.error().c_str());
    return 1;
  }
  settings->chunk_size = std::stoull(argv[6]);
  base::Runtime runtime(base::RuntimeOptions{.workers = 2});
  const vimse::model::HubClient client(*settings, runtime);
  const vimse::model::HubProgressSink sink{[](std::uint64_t, std::string_view) {}, [](std::uint64_t) {}, [] {}};
  const auto got = client.download_file_blocking(argv[2], argv[3], argv[4], sink, base::CancelToken());
  if (got)
    std::printf("ok %s\n", got->c_str());
  else
    std::printf("error %s\n", got.error().debug_text().c_str());
  std::fflush(stdout);
  runtime.shutdown();
  return got ? 0 : 1;
}

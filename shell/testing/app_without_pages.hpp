#pragma once
// The application as a test of the back end alone builds it: without its page server.
#include <memory>
#include <string>

#include "shell/application.hpp"

namespace shell::test_support {

inline base::Result<std::unique_ptr<App>, std::string> build_app_without_pages() {
  AppConfig config;
  config.serve_pages = false;
  return AppBuilder().build(std::move(config));
}

}  // namespace shell::test_support

#pragma once
// The allow-lists' host names as the build sets them (comma-separated lists).
#include <string_view>

namespace kvisl {

struct NetHostSettings {
  std::string_view backend;   // the hosted back end's project host
  std::string_view auth;      // the maker's authentication host
  std::string_view mcp;       // the maker's MCP host
  std::string_view cloud;     // the cloud transcription service's host
  std::string_view hub;       // model hub domains (exact and any subdomain)
  std::string_view code;      // code host and release-asset hosts (exact)
  std::string_view calendar;  // calendar sign-in and API hosts (exact)
  std::string_view mirror;    // the host of the maker's model-file mirror, if the build names one
};

NetHostSettings net_host_settings();

}  // namespace kvisl

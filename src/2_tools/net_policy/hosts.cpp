#include "2_tools/net_policy/hosts.hpp"
#include "kv_settings/net_hosts.hpp"  // the build settings this file reads

// Set by the build (src/2_tools/net_policy/hosts.cmake); a build that names none reaches only loopback.
#ifndef KVISLA_NET_BACKEND_HOST
#define KVISLA_NET_BACKEND_HOST ""
#endif
#ifndef KVISLA_NET_AUTH_HOST
#define KVISLA_NET_AUTH_HOST ""
#endif
#ifndef KVISLA_NET_MCP_HOST
#define KVISLA_NET_MCP_HOST ""
#endif
#ifndef KVISLA_NET_CLOUD_HOST
#define KVISLA_NET_CLOUD_HOST ""
#endif
#ifndef KVISLA_NET_HUB_DOMAINS
#define KVISLA_NET_HUB_DOMAINS ""
#endif
#ifndef KVISLA_NET_CODE_HOSTS
#define KVISLA_NET_CODE_HOSTS ""
#endif
#ifndef KVISLA_NET_CALENDAR_HOSTS
#define KVISLA_NET_CALENDAR_HOSTS ""
#endif
#ifndef KVISLA_NET_MIRROR_HOST
#define KVISLA_NET_MIRROR_HOST ""
#endif

namespace kvisl {

NetHostSettings net_host_settings() {
  return {KVISLA_NET_BACKEND_HOST, KVISLA_NET_AUTH_HOST,   KVISLA_NET_MCP_HOST,      KVISLA_NET_CLOUD_HOST,
          KVISLA_NET_HUB_DOMAINS,  KVISLA_NET_CODE_HOSTS, KVISLA_NET_CALENDAR_HOSTS, KVISLA_NET_MIRROR_HOST};
}

}  // namespace kvisl

#pragma once
// The form serializer of query values (application/x-www-form-urlencoded): ASCII letters, digits
// and "*-._" stay, a space becomes "+", every other byte "%XX" in upper-case hex.
//
//   url + "?nokkel=" + vimse::net::form_encode("eq.god dag");   // nokkel=eq.god+dag
#include <string>
#include <string_view>

namespace vimse::net {

std::string form_encode(std::string_view text);

}  // namespace vimse::net

// fmt's shared library was built by g++, which mangles the name of detail::vformat_to<char> (its
// signature spells a dependent type) differently from clang; a clang build takes the
// instantiation from here instead.
#include <fmt/format.h>

#if defined(__clang__)
template void fmt::detail::vformat_to<char>(fmt::detail::buffer<char>&, fmt::basic_string_view<char>,
                                            fmt::basic_format_args<fmt::buffer_context<char>>,
                                            fmt::detail::locale_ref);
#endif

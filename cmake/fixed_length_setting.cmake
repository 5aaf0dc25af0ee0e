include_guard(GLOBAL)
# kv_fixed_length_setting(<name> <length> <pattern> <doc> <rule>): a build setting that is empty
# unless given, and when given is <length> characters matching <pattern>; any other value stops
# the configure with "<name> must be <rule>".
function(kv_fixed_length_setting name length pattern doc rule)
  set(${name} "" CACHE STRING "${doc}")
  if(${name})
    string(LENGTH "${${name}}" _kv_length)
    if(NOT _kv_length EQUAL ${length} OR NOT "${${name}}" MATCHES "${pattern}")
      message(FATAL_ERROR "${name} must be ${rule}")
    endif()
  endif()
endfunction()

# Parts built where what they need is installed (the viewer, the Python
# module, the GStreamer plugin, video in the tools) are switched by a
# three-state cache entry:
#
#   AUTO  build the part where its dependencies are found; they are looked for
#         again at every configure, so installing them later and configuring
#         again brings the part in (the found/not-found result is never cached)
#   ON    build it, and fail at configure when a dependency is missing
#   OFF   leave it out
#
# dewarping_feature(<name> <default> <doc>)
#   Declares the cache entry and sets <name>_MODE (AUTO, ON or OFF) in the
#   caller's scope.
# dewarping_feature_decide(<name> <found> <what it needs>)
#   With <found> true or false, sets <name>_ENABLED (ON or OFF) in the caller's
#   scope: fails for ON without its dependencies, says why for AUTO.
#
# The decisions are listed in one line at the end of a top-level configure
# (dewarping_feature_summary).

function(dewarping_feature name default doc)
  # An earlier version declared these with option(), whose first configure
  # cached whether the dependencies were there: in a build folder configured
  # by it, that value is a stale detection, not a choice, so the entry starts
  # again from AUTO (once; DEWARPING_FEATURE_STATES marks the folder).
  get_property(type CACHE ${name} PROPERTY TYPE)
  if(type STREQUAL "BOOL" AND DEFINED CACHE{CMAKE_CACHE_MAJOR_VERSION}
     AND NOT DEFINED CACHE{DEWARPING_FEATURE_STATES})
    if(NOT ${name})
      message(STATUS "${name}: the OFF cached by an earlier configure is now AUTO "
                     "(pass -D${name}=OFF to keep the part out)")
    endif()
    set_property(CACHE ${name} PROPERTY TYPE STRING)
    set_property(CACHE ${name} PROPERTY VALUE AUTO)
  endif()
  set(${name} ${default} CACHE STRING "${doc} (AUTO: where found, ON: required, OFF)")
  set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
  set_property(CACHE ${name} PROPERTY HELPSTRING "${doc} (AUTO: where found, ON: required, OFF)")
  string(TOUPPER "${${name}}" value)
  if(value STREQUAL "AUTO")
    set(mode AUTO)
  elseif(value MATCHES "^(ON|YES|TRUE|Y|1)$")
    set(mode ON)
  elseif(value MATCHES "^(OFF|NO|FALSE|N|0)$")
    set(mode OFF)
  else()
    message(FATAL_ERROR "${name} is '${${name}}'; it takes AUTO, ON or OFF")
  endif()
  set(${name}_MODE ${mode} PARENT_SCOPE)
endfunction()

macro(dewarping_feature_mark_folder)
  set(DEWARPING_FEATURE_STATES AUTO-ON-OFF CACHE INTERNAL
      "The parts' entries take AUTO, ON or OFF in this build folder")
endmacro()

function(dewarping_feature_decide name found needs)
  set(mode ${${name}_MODE})
  if(mode STREQUAL "OFF")
    set(enabled OFF)
    set(why "")
  elseif(found)
    set(enabled ON)
    set(why "")
  elseif(mode STREQUAL "ON")
    message(FATAL_ERROR "${name} is ON but its dependencies were not found: ${needs}")
  else()
    set(enabled OFF)
    set(why " (not found)")
    message(STATUS "${name}: skipped, it needs ${needs}")
  endif()
  set(${name}_ENABLED ${enabled} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY DEWARPING_FEATURE_SUMMARY "${name}=${enabled}${why}")
endfunction()

function(dewarping_feature_summary)
  get_property(summary GLOBAL PROPERTY DEWARPING_FEATURE_SUMMARY)
  if(summary)
    string(REPLACE ";" ", " summary "${summary}")
    message(STATUS "dewarping parts: ${summary}")
  endif()
endfunction()

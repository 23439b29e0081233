# SPDX-License-Identifier: MIT
# zirlep3_require(FOUND_VARIABLE NAME DEBIAN_PACKAGE): stops the configure
# with one plain sentence when a library the build needs is missing.
function(zirlep3_require found name package)
  if(NOT ${found})
    message(FATAL_ERROR "${name} is missing: install the Debian package ${package} "
                        "(scripts/setup installs what scripts/packages/*.list name).")
  endif()
endfunction()

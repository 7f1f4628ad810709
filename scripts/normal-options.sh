# Sourced by scripts/demo and scripts/test: the options of the normal build
# tree `build`.  Both use the same ones, so the second command reuses what
# the first one built.
normal_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERRULE_WERROR=ON)

# Run by CPack between the staging install and the packing: compresses every
# man page staged under CPACK_TEMPORARY_INSTALL_DIRECTORY with gzip -9n (no
# name or time inside, so the same page gives the same bytes).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

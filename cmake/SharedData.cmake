# The shared test data (conformance streams, fixtures, reference tables) lives beside the
# repository in ../shared. It is resolved once here and handed to tests as a definition; a
# -DTARVO_SHARED_DIR=... on the command line wins over the default.
get_filename_component(tarvo_default_shared_dir "${PROJECT_SOURCE_DIR}/../shared" ABSOLUTE)
set(TARVO_SHARED_DIR "${tarvo_default_shared_dir}" CACHE PATH "Folder of the shared test data")
get_filename_component(TARVO_SHARED_DIR "${TARVO_SHARED_DIR}" ABSOLUTE)
# The tests depend on all of it: configuring fails when a part is missing.
foreach(part IN ITEMS fixtures data conformance/tolerances.tsv)
  if(NOT EXISTS "${TARVO_SHARED_DIR}/${part}")
    message(FATAL_ERROR "The shared test data was not found at ${TARVO_SHARED_DIR} "
                        "(expected fixtures/, data/ and conformance/tolerances.tsv there). Set TARVO_SHARED_DIR.")
  endif()
endforeach()

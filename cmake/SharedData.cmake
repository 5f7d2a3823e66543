# The shared test data (conformance streams, fixtures, reference tables) lives beside the
# repository in ../shared. It is resolved once here and handed to tests as a definition.
get_filename_component(TARVO_SHARED_DIR "${PROJECT_SOURCE_DIR}/../shared" ABSOLUTE)
set(TARVO_SHARED_DIR "${TARVO_SHARED_DIR}" CACHE PATH "Folder of the shared test data")
if(NOT EXISTS "${TARVO_SHARED_DIR}/fixtures" OR NOT EXISTS "${TARVO_SHARED_DIR}/data")
  message(FATAL_ERROR "The shared test data was not found at ${TARVO_SHARED_DIR} "
                      "(expected fixtures/ and data/ there). Set TARVO_SHARED_DIR.")
endif()
if(NOT EXISTS "${TARVO_SHARED_DIR}/conformance")
  message(STATUS "No conformance streams at ${TARVO_SHARED_DIR}/conformance: those tests will be skipped")
endif()

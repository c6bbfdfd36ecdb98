# cmake -DBINARY=<program> -P CheckNoTestSeams.cmake: fails when the program carries one of the
# stopping points or setters the tests use (they belong to the test builds only): the shared
# store's commit seams, and any function whose name says it is for testing.
execute_process(COMMAND nm -C ${BINARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${BINARY}")
endif()
string(REGEX MATCHALL "[^\n]*(SeamedPostgresBackend|holdNextCommit|injectCommitFault|ForTesting)[^\n]*"
    found "${symbols}")
if(found)
    list(JOIN found "\n" lines)
    message(FATAL_ERROR "test seams in ${BINARY}:\n${lines}")
endif()

# The page renderer the desk runs is the one beside it: no environment names another, and the
# tests' way of naming one stays in the tests.
file(STRINGS ${BINARY} renderer_seams REGEX "VELMORA_PDF_PAGES")
string(REGEX MATCHALL "[^\n]*PdfPagesTesting[^\n]*" renderer_symbols "${symbols}")
if(renderer_seams OR renderer_symbols)
    message(FATAL_ERROR "the desk ${BINARY} lets another page renderer be named")
endif()

# cmake -DBINARY=<program> -P CheckNoTestSeams.cmake: fails when the program carries one of the
# stopping points or setters the tests use (they belong to the test builds only): the relay that
# stops a save at its COMMIT, and any function whose name says it is for testing.
execute_process(COMMAND nm -C ${BINARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${BINARY}")
endif()
string(REGEX MATCHALL "[^\n]*(PgRelay|ForTesting)[^\n]*"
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

# The tests reach into the layers through their seams (-DSEAMS: the seam libraries, separated by
# "|"): what a seam uses of the program is the layers' state (an `internal` namespace), which the
# program reads as it always does. Anything else there is a hook the program carries for the
# tests alone, whatever its name: a setter, an accessor handing out what the tests change.
if(SEAMS)
    string(REPLACE "|" ";" seams "${SEAMS}")
    execute_process(COMMAND nm -C --defined-only ${BINARY} OUTPUT_VARIABLE defined
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nm could not read ${BINARY}")
    endif()
    set(hooks "")
    foreach(seam ${seams})
        execute_process(COMMAND nm -C --undefined-only ${seam} OUTPUT_VARIABLE used
            RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "nm could not read ${seam}")
        endif()
        string(REGEX MATCHALL " U (platform|model|app|appinternal|clinical|cloud|base|billing|calendar|dayboard|messaging|patients|shell)::[^\n]*"
            reached "${used}")
        foreach(line ${reached})
            string(REGEX REPLACE "^ U " "" name "${line}")
            if(name MATCHES "(^|::)(app)?internal::")
                continue()
            endif()
            string(FIND "${defined}" " ${name}\n" at)
            if(NOT at EQUAL -1)
                list(APPEND hooks "${name}")
            endif()
        endforeach()
    endforeach()
    if(hooks)
        list(REMOVE_DUPLICATES hooks)
        list(JOIN hooks "\n" lines)
        message(FATAL_ERROR "${BINARY} carries what only the tests' seams use:\n${lines}")
    endif()
endif()

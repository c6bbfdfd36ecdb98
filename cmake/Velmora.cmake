# velmora_library(NAME [PUBLIC LINKS...] [PRIVATE LINKS...]): one static library per source folder, sources globbed.
function(velmora_library name)
    file(GLOB srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    if(NOT srcs)
        # A folder whose screens are not written yet still gives a linkable target.
        set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${srcs} "// no sources yet\n")
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    # Callers say PUBLIC for what is part of the interface and PRIVATE for the rest.
    target_link_libraries(${name} ${ARGN})
endfunction()

# velmora_tests(FOLDER LINKS...): each test_*.cpp in the current folder becomes one GoogleTest
# executable run offscreen by CTest.
function(velmora_tests folder)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
    foreach(test ${tests})
        get_filename_component(base ${test} NAME_WE)
        set(target ${folder}_${base})
        add_executable(${target} ${test} ${helpers})
        target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
            ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(${target} PRIVATE ${ARGN} velmora_testmain GTest::gtest GTest::gmock)
        # Stored PDFs are drawn by the page renderer, which lives beside the desk.
        add_dependencies(${target} velmora-pdf-pages)
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_TEST_BINARY_DIR=${CMAKE_BINARY_DIR};VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELMORA_PDF_PAGES=$<TARGET_FILE:velmora-pdf-pages>"
            TIMEOUT 300)
    endforeach()
endfunction()

# The reference formatters and conversions the tests hold the tool against,
# shared by the unit and end-to-end tests, the exhaustive comparison and the
# fuzz targets: declared here once, for whichever of them the build has.
add_library(test_reference STATIC ${PROJECT_SOURCE_DIR}/tests/support/reference_fields.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/support/reference_convert.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/support/exact_convert.cpp)
target_link_libraries(test_reference PUBLIC textio)
target_include_directories(test_reference PUBLIC ${PROJECT_SOURCE_DIR})

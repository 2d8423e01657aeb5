# Qt's own texts in both programs: the language they load for them.
add_executable(qt_translations_test desktop/QtTranslationsTest.cpp)
target_link_libraries(qt_translations_test PRIVATE velko_desktop Qt6::Widgets GTest::gtest)
gtest_discover_tests(qt_translations_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                     DISCOVERY_TIMEOUT 30)

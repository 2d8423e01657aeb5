# The product picture drawn from its drawing at the size and pixel ratio it is shown, at the
# screen's own ratio and at twice it.
add_executable(product_picture_test picture/ProductPictureTest.cpp)
target_link_libraries(product_picture_test PRIVATE resources test_support)
add_test(NAME product_picture COMMAND product_picture_test)
add_test(NAME product_picture_hidpi COMMAND product_picture_test)
set_tests_properties(product_picture PROPERTIES LABELS widgets ENVIRONMENT QT_QPA_PLATFORM=offscreen)
set_tests_properties(product_picture_hidpi PROPERTIES LABELS widgets
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")

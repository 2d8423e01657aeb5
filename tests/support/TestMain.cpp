#include "TestMain.h"

#include "TApplication.h"

#include <gtest/gtest.h>

namespace {
TApplication *theApp = nullptr;
}

TApplication *testApplication()
{
    return theApp;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    app.setTitle(QStringLiteral("Teste do VELKOPAD - Teclado de 44 teclas com Display"));
    theApp = &app;
    const int rc = RUN_ALL_TESTS();
    theApp = nullptr;
    return rc;
}

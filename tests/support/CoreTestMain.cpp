// GoogleTest entry for the tests of the window-free core: only wx's base
// library is started, so they run without a display.
#include "TestDiagnostics.h"

#include <gtest/gtest.h>

#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk())
    {
        std::fprintf(stderr, "cannot start wxWidgets' base library\n");
        return 1;
    }
    ReportWxDiagnosticsToTests();
    return RUN_ALL_TESTS();
}

// wxWidgets for the fuzz targets that use the program's code: started
// without a display (no GUI windows are made), with every wx assert and
// every error log ending the run as a crash.
#pragma once

// Starts wx once; call from LLVMFuzzerInitialize.
void StartWxForFuzzing();

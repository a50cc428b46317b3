// Installs the test file system and the Wine build of the legacy driver as services
// of the prefix, from the images beside the running executable, in the load order
// group the program gives its own driver (Wine hosts one group in one process).
#pragma once
#include <windows.h>

#include <string>

// What the driver hosts do with heap blocks a driver frees: the tests fill them with a
// pattern, so that a use after free shows. Wine's heap then fills the whole free block
// at every free and every split, neighbours it merged with included, so the cost of each
// grows with the memory freed before it (a 50,000-record queue drained: 0.3 ms a record,
// and the next fill 1,600 records a second); a benchmark keeps them as they are.
enum class TFreedMemory { Poisoned, Kept };

bool InstallTestDrivers(std::wstring* error, TFreedMemory freed = TFreedMemory::Poisoned);
// Only the test file system: the legacy driver is then installed by the code under test.
bool InstallTestFileSystem(std::wstring* error);
void RemoveTestDrivers();
// Loads (and first removes) the driver that only loads (TESTFS_IMAGE_SERVICE), in the
// filter's group, from the image beside the running executable.
bool LoadTestImage(std::wstring* error);
void RemoveTestImage();
// Stops the legacy driver; true once it has unloaded.
bool StopVant();
// Stops the legacy driver, sets one option in its service key (none when null), starts it again.
bool RestartVant(const wchar_t* option, DWORD value);

// The Windows entry point. Load and unload run as the library's static initialisation
// and destruction, which the C runtime performs around this function, so the entry
// point itself has nothing to do and reports success for every notification.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

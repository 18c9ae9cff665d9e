// Another program holding a file open with no sharing, for the stream tests:
// hold_open.exe PATH EVENT opens PATH, signals the named EVENT once it holds
// the handle and waits until it is ended. Exit code 1: the open failed.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (held == nullptr || !SetEvent(held)) return 3;
    Sleep(INFINITE);
    return 0;
}

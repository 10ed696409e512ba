// Stands in for the development environment's receiving window: a top-level window that
// carries the property "DeRavIzirudDataReciverID" with the value RECEIVER-ID. Prints "ready"
// once the window exists, then, for the first WM_COPYDATA it gets, one line
// "WPARAM DWDATA CBDATA TEXT" (numbers in decimal, TEXT the cbData bytes as they came), and ends.
//   dvz_copydata_receiver RECEIVER-ID

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
LRESULT CALLBACK WindowProc(HWND AWnd, UINT AMessage, WPARAM AWParam, LPARAM ALParam)
{
    if (AMessage == WM_COPYDATA) {
        const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(ALParam);
        const std::string text(static_cast<const char *>(data->lpData), data->cbData);
        std::printf("%llu %llu %lu %s\n", static_cast<unsigned long long>(AWParam),
                    static_cast<unsigned long long>(data->dwData), static_cast<unsigned long>(data->cbData),
                    text.c_str());
        std::fflush(stdout);
        PostQuitMessage(0);
        return TRUE;
    }
    return DefWindowProcW(AWnd, AMessage, AWParam, ALParam);
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dvz_copydata_receiver RECEIVER-ID\n");
        return 2;
    }
    // Lines end in LF alone, as the test reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    const unsigned long id = std::strtoul(argv[1], nullptr, 0);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DvzCopyDataReceiver";
    if (!RegisterClassW(&windowClass))
        return 1;
    // Never shown: window enumeration finds hidden top-level windows too.
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"receiver", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                        100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window || !SetPropW(window, L"DeRavIzirudDataReciverID", reinterpret_cast<HANDLE>(ULONG_PTR(id))))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    RemovePropW(window, L"DeRavIzirudDataReciverID");
    DestroyWindow(window);
    return 0;
}

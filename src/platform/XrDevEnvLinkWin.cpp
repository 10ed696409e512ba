// The development environment link on Windows: the first top-level window that carries the
// receiver's property gets the command as WM_COPYDATA.

#include "XrDevEnvLink.h"

#ifdef Q_OS_WIN

#include <QByteArray>

#include <windows.h>

namespace {
const wchar_t ReceiverPropertyName[] = L"DeRavIzirudDataReciverID";

// The state of one window search.
struct TWndInfo {
    const wchar_t *ID = nullptr; // the name of the window property to look for
    HANDLE Value = nullptr;      // the value it must have
    HWND Wnd = nullptr;          // the window found
};

BOOL CALLBACK EnumWindowsProc(HWND AWnd, LPARAM AInfo)
{
    auto *info = reinterpret_cast<TWndInfo *>(AInfo);
    // The property value is compared as a handle-sized integer; a window without the
    // property (value null) never matches.
    const HANDLE value = GetPropW(AWnd, info->ID);
    if (value && value == info->Value) {
        info->Wnd = AWnd;
        return FALSE;
    }
    return TRUE;
}

class TXrWinDevEnvLink final : public IXrDevEnvLink
{
public:
    explicit TXrWinDevEnvLink(TXrDevEnvLinkSettings ASettings) : FSettings(std::move(ASettings)) {}

    void Send(const QString &ACommand) override
    {
        TWndInfo info;
        info.ID = ReceiverPropertyName;
        info.Value = reinterpret_cast<HANDLE>(ULONG_PTR(FSettings.ReceiverId));
        EnumWindows(EnumWindowsProc, reinterpret_cast<LPARAM>(&info));
        if (!info.Wnd)
            return;
        // The command in the ANSI code page, NUL-terminated (QByteArray keeps a NUL after its
        // data). cbData counts the converted bytes without the NUL: in the single-byte code
        // pages that is the command's length, and in the others it keeps the receiver from
        // reading past the buffer or losing the end of the text.
        const QByteArray text = ACommand.toLocal8Bit();
        COPYDATASTRUCT data{};
        data.dwData = ULONG_PTR(FSettings.CommandId);
        data.cbData = DWORD(text.size());
        data.lpData = const_cast<char *>(text.constData());
        // Synchronous: returns once the receiver has handled the message; its result is ignored.
        SendMessageW(info.Wnd, WM_COPYDATA, WPARAM(FSettings.CommandId), reinterpret_cast<LPARAM>(&data));
    }

private:
    const TXrDevEnvLinkSettings FSettings;
};
} // namespace

std::unique_ptr<IXrDevEnvLink> CreateDevEnvLink(const TXrDevEnvLinkSettings &ASettings)
{
    return std::make_unique<TXrWinDevEnvLink>(ASettings);
}

#endif

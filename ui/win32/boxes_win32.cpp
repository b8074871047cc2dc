// The boxes: the system's message box and the program's own input box, each
// a modal loop counted in the model's modal depth.
#include "ui/win32/front_win32.h"

#include "platform/windows/utf16_windows.h"
#include "ui/win32/input_box_win32.h"

namespace vmkt {

BoxAnswer Win32Front::messageBox(const std::string& text, const std::string& title,
                                 BoxStyle style) {
    UINT flags = MB_TASKMODAL;
    switch (style) {
    case BoxStyle::YesNoWarning:
        flags |= MB_YESNO | MB_ICONEXCLAMATION;
        break;
    case BoxStyle::YesNoQuestion:
        flags |= MB_YESNO | MB_ICONQUESTION;
        break;
    case BoxStyle::OkInformation:
        flags |= MB_OK | MB_ICONINFORMATION;
        break;
    }
    int answer = 0;
    {
        Model::ModalScope modal(*model_);
        answer = MessageBoxW(nullptr, toWide(text).c_str(), toWide(title).c_str(), flags);
    }
    switch (answer) {
    case IDYES:
        return BoxAnswer::Yes;
    case IDNO:
        return BoxAnswer::No;
    case IDOK:
        return BoxAnswer::Ok;
    default:
        return BoxAnswer::None;
    }
}

std::optional<std::string> Win32Front::inputBox(const std::string& prompt, const std::string& title,
                                                const std::string& initial, bool wholeNumber) {
    std::optional<std::wstring> text;
    {
        Model::ModalScope modal(*model_);
        text =
            askText(instance_, bar_, toWide(prompt), toWide(title), toWide(initial), wholeNumber);
    }
    if (!text)
        return std::nullopt;
    return toUtf8(*text);
}

namespace {

BOOL CALLBACK endIfBox(HWND hwnd, LPARAM) {
    wchar_t cls[16] = {};
    // The dialog class: the message boxes and the input box.
    if (GetClassNameW(hwnd, cls, 16) > 0 && lstrcmpW(cls, L"#32770") == 0)
        EndDialog(hwnd, IDCANCEL);
    return TRUE;
}

} // namespace

// Every box of this thread ends as soon as its loop runs again.
void Win32Front::endBoxes() {
    EnumThreadWindows(GetCurrentThreadId(), endIfBox, 0);
    EndMenu();
}

} // namespace vmkt

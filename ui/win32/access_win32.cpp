// What a screen reader is told about the strip's controls: the names and
// descriptions of ui/access.h, the same as the Qt program's.
//
// A screen reader asks a control's window for its accessible object
// (WM_GETOBJECT). Each control answers with the system's own object for it
// (role, state, value, place, children), in which the name and the
// description are the model's, read when asked, so that they follow the
// captions, the chosen item and the tips as they change. The system's own
// object would name a time field after nothing and a symbol button after its
// symbol.
#include "ui/win32/front_win32.h"

#include "platform/windows/utf16_windows.h"
#include "ui/access.h"

#include <commctrl.h>
#include <oleacc.h>

namespace vmkt {

// The system's object of one control window, with the model's name and
// description. It holds the window alone: when the window has gone (the
// program ends while a screen reader still holds the object), the system's
// answers are given.
class ControlAccessible final : public IAccessible {
public:
    ControlAccessible(HWND hwnd, IAccessible* system) : hwnd_(hwnd), system_(system) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) ||
            iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // The window it stands for and its children: the system's object
        // answers those.
        if (iid == __uuidof(IOleWindow) || iid == __uuidof(IEnumVARIANT))
            return system_->QueryInterface(iid, out);
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return system_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return system_->GetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override {
        return system_->GetIDsOfNames(iid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* badArgument) override {
        return system_->Invoke(id, iid, lcid, flags, params, result, exception, badArgument);
    }

    // IAccessible: the name and the description of the control itself are
    // the model's; the rest, and its children's, the system's.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (give(child, false, name))
            return S_OK;
        return system_->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        if (give(child, true, description))
            return S_OK;
        return system_->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return system_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        return system_->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return system_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return system_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return system_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return system_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return system_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        return system_->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
        return system_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                          VARIANT child) override {
        return system_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        return system_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
        return system_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return system_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return system_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return system_->put_accValue(child, value);
    }

private:
    ~ControlAccessible() { system_->Release(); }

    // The model's text for the control itself, when there is one.
    bool give(const VARIANT& child, bool description, BSTR* out) const {
        if (!out)
            return false;
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF || !IsWindow(hwnd_))
            return false;
        const auto* front =
            reinterpret_cast<const Win32Front*>(GetWindowLongPtrW(GetParent(hwnd_), GWLP_USERDATA));
        if (!front)
            return false;
        const std::string text = front->accessibleText(hwnd_, description);
        if (text.empty())
            return false;
        const std::wstring wide = toWide(text);
        *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        return *out != nullptr;
    }

    LONG refs_ = 1;
    HWND hwnd_;
    IAccessible* system_;
};

std::string Win32Front::accessibleText(HWND hwnd, bool description) const {
    const Control* c = controlOf(hwnd);
    if (!c || !model_ || ended_)
        return {};
    return description ? accessibleDescription(*model_, *c) : accessibleName(*model_, *c);
}

void Win32Front::makeAccessible(HWND hwnd) {
    SetWindowSubclass(hwnd, accessProc, kAccessSubclass, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT Win32Front::accessibleObject(HWND hwnd, WPARAM wp, LPARAM lp) {
    if (static_cast<LONG>(lp) != OBJID_CLIENT)
        return 0;
    IAccessible* system = nullptr;
    if (FAILED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&system))) ||
        !system)
        return 0;
    auto* named = new ControlAccessible(hwnd, system);
    const LRESULT result = LresultFromObject(__uuidof(IAccessible), wp, named);
    named->Release();
    // Without COM on this thread the object cannot be handed over: the
    // system answers alone.
    return result > 0 ? result : 0;
}

LRESULT CALLBACK Win32Front::accessProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                        DWORD_PTR) {
    if (msg == WM_GETOBJECT)
        if (const LRESULT result = accessibleObject(hwnd, wp, lp))
            return result;
    if (msg == WM_NCDESTROY)
        RemoveWindowSubclass(hwnd, accessProc, kAccessSubclass);
    return DefSubclassProc(hwnd, msg, wp, lp);
}

} // namespace vmkt

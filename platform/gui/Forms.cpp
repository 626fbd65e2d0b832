/*
 * Runs forms, data modules and the application around them. Construct registers the handlers,
 * reads the stored description and, for a form, calls OnCreate; the window follows when Handle is
 * first needed. TApplication calls the start-up hooks, takes the first form created as the main
 * one and pumps messages until WM_QUIT, handling dialog keys before dispatch. Focus is shared
 * between a form's activeControl_ and Windows, and the WndProc cases keep the two in step.
 * Exceptions from handlers end in HandleException, which shows them and lets the program go on.
 */
#include "platform/gui/Forms.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/StdCtrls.h"

#include <objbase.h>

#include <algorithm>

TApplication* Application = nullptr;

// Call this only inside a catch block, because HandleException rethrows the current exception to
// learn its type. Without an Application the exception is dropped.
void HandleWindowException() {
  if (Application) Application->HandleException();
}

// ---- TCustomForm ------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  // Showing() stays false for the whole form until Show sets this.
  visible_ = false;
  font_.Name = "MS Sans Serif";
  font_.Height = -11;
}

TCustomForm::~TCustomForm() {
  // Keeps the application from holding a pointer to a deleted main form.
  if (Application && Application->mainForm_ == this) Application->mainForm_ = nullptr;
  // Windowless controls go before the window they paint on.
  while (!Components().empty()) delete Components().back();
  // Done here and not left to the base destructor, so that the form's own WndProc still handles
  // the messages sent while the window goes.
  DestroyHandle();
}

void TCustomForm::Construct() {
  // Has to come first, since the description refers to the handlers by name.
  RegisterHandlers();
  ReadDescription(DescriptionName());
  if (OnCreate) {
    try {
      OnCreate(this);
    } catch (...) {
      // A failing OnCreate is reported and the form stays usable, whereas an error in the
      // description goes on to the caller.
      HandleWindowException();
    }
  }
}

void TCustomForm::SetProperty(const std::string& name, const TPropValue& v) {
  if (name == "BorderStyle") {
    const std::string& s = v.AsIdent();
    if (s == "bsNone") borderStyle_ = bsNone;
    else if (s == "bsDialog") borderStyle_ = bsDialog;
    else if (s == "bsSingle") borderStyle_ = bsSingle;
    else if (s == "bsSizeable") borderStyle_ = bsSizeable;
    else throw EReadError("Invalid property value");
  } else if (name == "BorderIcons") {
    if (v.kind != TPropValue::Set) throw EReadError("Invalid property value");
    // The other border icons are accepted but have no effect.
    biSystemMenu_ = std::find(v.items.begin(), v.items.end(), "biSystemMenu") != v.items.end();
  } else if (name == "Position") {
    const std::string& s = v.AsIdent();
    if (s == "poScreenCenter") position_ = poScreenCenter;
    else if (s == "poDesigned") position_ = poDesigned;
    else throw EReadError("Invalid property value");
  } else if (name == "ClientWidth") {
    clientWidth_ = v.AsInt();
  } else if (name == "ClientHeight") {
    clientHeight_ = v.AsInt();
  } else if (name == "KeyPreview") {
    keyPreview_ = v.AsBool();
  } else if (name == "OldCreateOrder") {
    if (v.AsBool()) throw EReadError("Invalid property value");  // OnCreate always runs last
  } else if (name == "PixelsPerInch") {
    // The value is not used; scaling goes by TextHeight alone.
    v.AsInt();
  } else if (name == "TextHeight") {
    textHeight_ = v.AsInt();
  } else if (name == "OnCreate") {
    OnCreate = NotifyHandler(v.AsIdent());
  } else if (name == "OnKeyPress") {
    OnKeyPress = KeyPressHandler(v.AsIdent());
  } else {
    TWinControl::SetProperty(name, v);
  }
}

void TCustomForm::DescriptionRead() {
  // Laid out for another text height than the font measures here: places,
  // sizes and the controls' own fonts follow the measured height.
  if (textHeight_ > 0) {
    int measured = font_.TextHeight();
    if (measured != textHeight_) ScaleBy(measured, textHeight_);
  }
}

void TCustomForm::ScaleBy(int m, int d) {
  // The form's own font is left alone because it is the measure the scaling is based on. The outer
  // size is left out too: CreateParamsFor derives it from the client size.
  clientWidth_ = MulDiv(clientWidth_, m, d);
  clientHeight_ = MulDiv(clientHeight_, m, d);
  for (TControl* c : controls_) c->ScaleBy(m, d);
}

void TCustomForm::CreateParamsFor(CreateParams& p) {
  p.className = RegisterClassFor(DescriptionName(), nullptr, CS_DBLCLKS);
  switch (borderStyle_) {
    case bsNone:
      p.style = WS_POPUP;
      p.exStyle = WS_EX_TOOLWINDOW;
      break;
    case bsDialog:
      p.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
      p.exStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_APPWINDOW;
      break;
    default:
      p.style = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
      p.exStyle = WS_EX_APPWINDOW;
      break;
  }
  if (borderStyle_ != bsNone && biSystemMenu_) p.style |= WS_SYSMENU;
  // Keeps the form's background from being painted over its child windows.
  p.style |= WS_CLIPCHILDREN;
  p.exStyle |= WS_EX_CONTROLPARENT;
  // The description gives the client size, but Windows wants the outer one. The frame depends on
  // the styles, so they must be complete by this point. AdjustWindowRectEx moves left and top
  // below zero, hence the differences. The results are also stored, because ApplyPosition centres
  // with them.
  RECT r{0, 0, clientWidth_, clientHeight_};
  AdjustWindowRectEx(&r, p.style, FALSE, p.exStyle);
  width_ = r.right - r.left;
  height_ = r.bottom - r.top;
  p.x = left_;
  p.y = top_;
  p.w = width_;
  p.h = height_;
  p.parent = nullptr;
}

void TCustomForm::WindowCreated() {
  TWinControl::WindowCreated();
  SetWindowTextA(hwnd_, caption_.c_str());
}

int TCustomForm::ClientHeight() const {
  // Before the window exists, the stored size is the only one there is.
  if (!hwnd_) return clientHeight_;
  RECT r;
  GetClientRect(hwnd_, &r);
  return r.bottom;
}

void TCustomForm::SetClientSize(int w, int h) {
  clientWidth_ = w;
  clientHeight_ = h;
  if (hwnd_) {
    RECT r{0, 0, w, h};
    // Uses the styles the window really has. SetBounds then reads the client size back, so the
    // fields hold what Windows granted, which can differ from what was asked.
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
    SetBounds(left_, top_, r.right - r.left, r.bottom - r.top);
  }
}

void TCustomForm::SetClientHeight(int h) { SetClientSize(clientWidth_, h); }

void TCustomForm::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (hwnd_) {
    SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r;
    GetClientRect(hwnd_, &r);
    clientWidth_ = r.right;
    clientHeight_ = r.bottom;
  }
}

void TCustomForm::ApplyPosition() {
  // Placed once only, so a form that was moved, hidden and shown again stays where it was.
  if (positioned_) return;
  positioned_ = true;
  if (position_ == poScreenCenter) {
    // On a screen 1024 wide, a form of 400 starts at 312. One larger than the screen starts at 0,
    // which keeps its top-left corner visible.
    int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width_) / 2);
    int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height_) / 2);
    SetBounds(x, y, width_, height_);
  }
}

void TCustomForm::Show() {
  // The order matters: creating the window computes the outer size that ApplyPosition needs, and
  // visible_ must be true before FocusFirst, as no control can take the focus on a hidden form.
  HandleNeeded();
  ApplyPosition();
  visible_ = true;
  ShowWindow(hwnd_, SW_SHOW);
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (borderStyle_ != bsNone) {
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    // Activation may already have placed the focus through WM_ACTIVATE; the first control is
    // chosen only if it did not.
    if (!activeControl_ || GetFocus() != activeControl_->Handle()) FocusFirst();
  }
}

void TCustomForm::Hide() {
  visible_ = false;
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

void TCustomForm::Close() {
  // Closing the main form ends the program. Any other form is only hidden, so it keeps its state
  // and can be shown again.
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

void TCustomForm::Repaint() {
  if (!hwnd_) return;
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // The caller may hold the thread right after (the splash while the
  // connection opens), so the drawing has to be on the screen by now.
  // Windows may still keep the last calls in the thread's GDI batch. Wine
  // keeps a window's drawing in its surface and hands it to the X server at
  // the end of a paint only if the thread has not looked at an empty queue
  // in the last 50 ms, and otherwise at the next such look: this one, which
  // asks whether a paint is left and takes nothing.
  GdiFlush();
  MSG msg;
  PeekMessageA(&msg, hwnd_, 0, 0, PM_NOREMOVE | PM_QS_PAINT);
}

void TCustomForm::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

std::vector<TWinControl*> TCustomForm::FocusOrder() const {
  std::vector<TWinControl*> order;
  std::vector<const TWinControl*> stack{this};
  // Depth first: a container's controls follow right behind it.
  struct Walk {
    static void Add(const TWinControl* w, std::vector<TWinControl*>& out) {
      // A container comes before its contents: a panel A holding B and C, followed by D, gives A,
      // B, C, D.
      for (TWinControl* c : w->TabList()) {
        out.push_back(c);
        Add(c, out);
      }
    }
  };
  Walk::Add(this, order);
  return order;
}

void TCustomForm::SelectNext(TWinControl* current, bool forward) {
  std::vector<TWinControl*> order = FocusOrder();
  if (order.empty()) return;
  const int n = static_cast<int>(order.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (order[static_cast<size_t>(i)] == current) start = i;
  // For a control not in the list, the start lies just outside it, so the first step lands on the
  // first entry going forward and on the last going back.
  if (start < 0) start = forward ? -1 : n;
  for (int step = 1; step <= n; ++step) {
    // The remainder can be negative in C++, hence the second one: with n = 4, one step back from 0
    // gives -1, then 3.
    int i = ((forward ? start + step : start - step) % n + n) % n;
    TWinControl* c = order[static_cast<size_t>(i)];
    // After n steps the search is back at the current control. If nothing qualifies, the focus
    // stays put.
    if (c->TabStop() && c->CanFocus()) {
      c->SetFocus();
      return;
    }
  }
}

void TCustomForm::FocusFirst() {
  // Cleared first, so that no stale control stays recorded when none can take the focus.
  activeControl_ = nullptr;
  SelectNext(nullptr, true);
}

LRESULT TCustomForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return EraseBackground(reinterpret_cast<HDC>(wp), color_);
    case WM_PAINT:
      return PaintHandler();
    case WM_CLOSE:
      Close();
      // The default handling would destroy the window, so the message must not get that far.
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) {
        // Coming back to the form restores the control that last had the focus. The default
        // handling is skipped because it would give the focus to the form's window itself.
        if (activeControl_ && activeControl_->CanFocus())
          ::SetFocus(activeControl_->Handle());
        else
          FocusFirst();
        return 0;
      }
      break;
    case WM_SETFOCUS:
      // A form that receives the focus itself passes it on to its active control.
      if (activeControl_ && activeControl_->CanFocus()) {
        ::SetFocus(activeControl_->Handle());
        return 0;
      }
      break;
    case WM_NEXTDLGCTL:
      // With a non-zero low word in lp, wp is the window to focus. Otherwise wp gives the
      // direction, 0 for the next control and anything else for the previous one.
      if (LOWORD(lp)) {
        ::SetFocus(reinterpret_cast<HWND>(wp));
      } else {
        TWinControl* cur = FindControlOfWindow(GetFocus());
        SelectNext(cur && cur != this ? cur : activeControl_, wp == 0);
      }
      return 0;
    case WM_CHAR: {
      char key = static_cast<char>(wp);
      // Comes here when the form's own window has the focus. The preview in TWinControl::WndProc
      // leaves out the form itself, so each character is reported once.
      KeyPress(key);
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      RECT r;
      GetWindowRect(hwnd_, &r);
      // Follows moves and sizing done by the user. The message still goes to the default handling,
      // which produces WM_MOVE and WM_SIZE from it.
      left_ = r.left;
      top_ = r.top;
      width_ = r.right - r.left;
      height_ = r.bottom - r.top;
      GetClientRect(hwnd_, &r);
      clientWidth_ = r.right;
      clientHeight_ = r.bottom;
      break;
    }
    default:
      break;
  }
  return TWinControl::WndProc(msg, wp, lp);
}

// ---- TDataModule ------------------------------------------------------------

void TDataModule::Construct() {
  RegisterHandlers();
  ReadDescription(DescriptionName());
}

void TDataModule::SetProperty(const std::string& name, const TPropValue& v) {
  // The designer's place and size of the module mean nothing at run time.
  if (name == "OldCreateOrder" || name == "Left" || name == "Top" || name == "Width" || name == "Height") {
    v.kind == TPropValue::Integer ? (void)v.AsInt() : (void)v.AsBool();
  } else {
    TComponent::SetProperty(name, v);
  }
}

// ---- TApplication -----------------------------------------------------------

namespace {

// A start-up hook and its counterpart for the end; either may be null.
struct InitProc {
  void (*init)();
  void (*fini)();
};

std::vector<InitProc>& InitProcs() {
  // A local static, so AddInitProc also works from the static initialisers of other files,
  // whatever their order.
  static std::vector<InitProc> procs;
  return procs;
}

void ComInit() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
void ComFini() { CoUninitialize(); }

LRESULT CALLBACK AppWndProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

}  // namespace

void TApplication::AddInitProc(void (*init)(), void (*fini)()) { InitProcs().push_back({init, fini}); }

TApplication::TApplication() : TComponent(nullptr) {
  // Named explicitly: a class that only a stored description names would
  // otherwise be left out by the linker.
  RegisterStandardControls();
  RegisterExtControls();
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = AppWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hIcon = LoadIconA(wc.hInstance, "MAINICON");
  wc.lpszClassName = "TApplication";
  RegisterClassExA(&wc);
  // A window of no size that is not shown; it carries the title given to SetTitle.
  hwnd_ = CreateWindowExA(WS_EX_TOOLWINDOW, "TApplication", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                          wc.hInstance, nullptr);
}

TApplication::~TApplication() {
  // Runs while Application may still point here, as the destructors of the forms look at it.
  Finalize();
  if (hwnd_) DestroyWindow(hwnd_);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  if (initialized_) return;
  initialized_ = true;
  // The class library's COM support first, then the other layers' hooks.
  ComInit();
  for (const InitProc& p : InitProcs())
    if (p.init) p.init();
}

void TApplication::Finalize() {
  if (finalized_) return;
  finalized_ = true;
  while (!Components().empty()) delete Components().back();
  mainForm_ = nullptr;
  if (!initialized_) return;
  // The components are gone by now, so they could still use what the hooks and COM provide. Hooks
  // end in reverse order, A then B at the start and B then A here, with COM last because it was
  // first.
  for (auto it = InitProcs().rbegin(); it != InitProcs().rend(); ++it)
    if (it->fini) it->fini();
  ComFini();
}

void TApplication::SetTitle(const std::string& t) {
  title_ = t;
  if (hwnd_) SetWindowTextA(hwnd_, t.c_str());
}

void TApplication::Created(TComponent* instance) {
  if (mainForm_) return;
  if (auto* form = dynamic_cast<TCustomForm*>(instance)) {
    // Made before mainForm_ is set, so a form whose window cannot be created does not become the
    // main form.
    form->HandleNeeded();
    mainForm_ = form;
  }
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  while (!terminated_) {
    MSG msg;
    // An empty queue puts the thread to sleep until a new message arrives.
    if (!ProcessMessage(msg)) WaitMessage();
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  // A WM_QUIT taken here sets terminated_, so Run still ends once the caller has returned to it.
  while (ProcessMessage(msg)) {
  }
}

// Only asks for the end: the caller runs on, and messages already posted are handled before
// WM_QUIT comes out.
void TApplication::Terminate() { PostQuitMessage(0); }

bool TApplication::ProcessMessage(MSG& msg) {
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  // PeekMessage reports WM_QUIT like any other message, unlike GetMessage, so it has to be tested
  // for.
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return true;
  }
  // Dispatch already catches what window procedures throw. This also covers IsDialogKey, where
  // Enter runs a Click handler outside of them.
  try {
    if (!IsDialogKey(msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  } catch (...) {
    HandleException();
  }
  return true;
}

// The dialog keys, done here since no form has a default or cancel button:
// Tab moves the focus, Enter presses the focused button as the key goes
// down, the arrow keys move between buttons. Escape is left alone.
bool TApplication::IsDialogKey(const MSG& msg) {
  // A key handled here is neither translated nor dispatched, so the control sees no key and no
  // character from it. Combinations with Alt normally arrive as WM_SYSKEYDOWN and pass by.
  if (msg.message != WM_KEYDOWN) return false;
  TWinControl* control = FindControlOfWindow(msg.hwnd);
  if (!control) return false;
  TCustomForm* form = control->ParentForm();
  // A disabled form, such as one behind a modal box, must not react to keys.
  if (!form || !IsWindowEnabled(form->Handle())) return false;
  const bool isButton = dynamic_cast<TButtonControl*>(control) != nullptr;
  switch (msg.wParam) {
    case VK_TAB:
      if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
      // GetKeyState is negative while a key is down, so the focus moves forward unless Shift is
      // held.
      form->SelectNext(control == form ? nullptr : control, GetKeyState(VK_SHIFT) >= 0);
      return true;
    case VK_RETURN:
      if (!isButton) return false;
      control->Click();
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if (!isButton) return false;
      form->SelectNext(control, msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN);
      return true;
    default:
      return false;
  }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
  HWND owner = nullptr;
  // HandleAllocated is asked first, because Handle() would create a window just to test it.
  if (mainForm_ && mainForm_->HandleAllocated() && IsWindowVisible(mainForm_->Handle()))
    owner = mainForm_->Handle();
  // Without a visible window to own it, the box disables all of the
  // program's windows while it is up.
  if (!owner) flags |= MB_TASKMODAL;
  return ::MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
}

void TApplication::ShowException(const Exception& e) {
  MessageBox(WithFullStop(e.Message()), title_, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException() {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type. Called
    // with none active, it would terminate the program. Foreign exceptions are wrapped so that
    // ShowException serves them all.
    throw;
  } catch (const Exception& e) {
    ShowException(e);
  } catch (const std::exception& e) {
    ShowException(Exception(e.what()));
  } catch (...) {
    ShowException(Exception("Unknown exception"));
  }
}

// ---- the last resort --------------------------------------------------------

std::string LastResortText(const Exception& e) {
  char path[MAX_PATH] = "";
  HMODULE module = nullptr;
  // Finds the module that contains the address of the exception. The reference count is left
  // unchanged, so nothing has to be released. If the lookup fails, the file name stays empty.
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const char*>(e.ExceptAddr()), &module))
    GetModuleFileNameA(module, path, MAX_PATH);
  std::string file = path;
  // Keeps the part after the last separator of either kind: "C:\app\x.exe" gives "x.exe".
  size_t slash = file.find_last_of("\\/");
  if (slash != std::string::npos) file = file.substr(slash + 1);
  std::string message = e.Message();
  if (!message.empty() && message.back() != '.') message += '.';
  // The address is padded to two digits per pointer byte: 16 in a 64-bit program, 8 in a 32-bit
  // one.
  return Format("Exception %s in module %s at %0*llX.\r\n%s\r\n", e.ClassName(), file.c_str(),
                static_cast<int>(sizeof(void*) * 2),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(e.ExceptAddr())), message.c_str());
}

// Uses neither Application nor a form, so it also works before they exist and after they are gone.
void ShowLastResort(const Exception& e) {
  ::MessageBoxA(nullptr, LastResortText(e).c_str(), "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

/*
 * Gives controls their colours, fonts, layout, windows and messages. A windowless control lives as
 * a rectangle on its parent and is drawn through PaintControls, while a TWinControl has an HWND
 * made on demand by Handle, parents before children. Messages enter at ControlWndProc, which finds
 * the object through a window property, and pass through Dispatch to the virtual WndProc and last
 * to the class's base procedure. Stored properties are written into plain fields, which
 * CreateParamsFor reads once the window is made. Setters called after that also update the live
 * window.
 */
#include "platform/gui/Controls.h"

#include <algorithm>
#include <map>

#include "platform/gui/Forms.h"

// ---- colours and fonts ------------------------------------------------------

TColor ColorToRGB(TColor c) {
  // The top bit marks a system colour and the low byte is its index: clWindow is 0x80000005, so
  // GetSysColor(5) is asked. Other values are already plain RGB.
  if (c & 0x80000000u) return GetSysColor(static_cast<int>(c & 0xFF));
  return c;
}

TColor ColorFromIdent(const std::string& id) {
  // Literals are in COLORREF order, blue in the high byte and red in the low one, so clRed is
  // 0x0000FF and clBlue 0xFF0000. The last three entries keep the system flag and must pass
  // through ColorToRGB before GDI can use them.
  static const std::map<std::string, TColor> colors = {
      {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},  {"clOlive", 0x008080},
      {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},   {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0},  {"clRed", 0x0000FF},    {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF},
      {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clWindow", clWindow},
  };
  auto it = colors.find(id);
  if (it == colors.end()) throw EReadError("Invalid property value");
  return it->second;
}

TFont::~TFont() {
  if (handle_) DeleteObject(handle_);
}

// Copies the description but not the HFONT, so two fonts never delete the same handle. Assigning a
// font to itself is allowed and serves to drop its cached handle.
void TFont::Assign(const TFont& o) {
  Name = o.Name;
  Height = o.Height;
  Charset = o.Charset;
  Color = o.Color;
  Style = o.Style;
  Changed();
}

// The next Handle() call builds a new HFONT. One handed out earlier is dead after this, so a
// window using it has to be sent the new one, which is the job of FontChanged.
void TFont::Changed() {
  if (handle_) {
    DeleteObject(handle_);
    handle_ = nullptr;
  }
}

bool TFont::SetProperty(const std::string& sub, const TPropValue& v) {
  if (sub == "Name") {
    Name = v.AsString();
  } else if (sub == "Height") {
    Height = v.AsInt();
  } else if (sub == "Charset") {
    static const std::map<std::string, int> sets = {
        {"DEFAULT_CHARSET", DEFAULT_CHARSET}, {"ANSI_CHARSET", ANSI_CHARSET}, {"GB2312_CHARSET", GB2312_CHARSET}};
    if (v.kind == TPropValue::Integer) {
      Charset = v.AsInt();
    } else {
      auto it = sets.find(v.AsIdent());
      if (it == sets.end()) throw EReadError("Invalid property value");
      Charset = it->second;
    }
  } else if (sub == "Color") {
    Color = v.kind == TPropValue::Integer ? static_cast<TColor>(v.AsInt()) : ColorFromIdent(v.AsIdent());
  } else if (sub == "Style") {
    if (v.kind != TPropValue::Set) throw EReadError("Invalid property value");
    // The set replaces the old style instead of adding to it: [fsBold, fsUnderline] gives 1 | 4 =
    // 5, and an empty set gives 0.
    Style = 0;
    for (const std::string& s : v.items) {
      if (s == "fsBold") Style |= fsBold;
      else if (s == "fsItalic") Style |= fsItalic;
      else if (s == "fsUnderline") Style |= fsUnderline;
      else if (s == "fsStrikeOut") Style |= fsStrikeOut;
      else throw EReadError("Invalid property value");
    }
  } else {
    // Returns before Changed, so an unknown name leaves the font and its handle as they were.
    return false;
  }
  Changed();
  return true;
}

HFONT TFont::Handle() {
  if (!handle_) {
    // A negative Height asks for the height of the characters without the internal leading, a
    // positive one for that of the whole cell.
    handle_ = CreateFontA(Height, 0, 0, 0, (Style & fsBold) ? FW_BOLD : FW_NORMAL, (Style & fsItalic) != 0,
                          (Style & fsUnderline) != 0, (Style & fsStrikeOut) != 0, static_cast<BYTE>(Charset),
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, Name.c_str());
  }
  return handle_;
}

SIZE TFont::TextExtent(const std::string& text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Handle());
  SIZE sz{0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &sz);
  // Empty text still gets the height of one line, with a width of 0, so a control sized from it
  // does not collapse.
  if (text.empty()) {
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    sz.cy = tm.tmHeight;
  }
  // The font has to be deselected before the DC is released, since it stays cached in handle_ and
  // may be deleted later.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return sz;
}

int TFont::TextHeight() { return TextExtent("0").cy; }

// ---- TControl ---------------------------------------------------------------

TControl::~TControl() {
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  if (parent_) parent_->RemoveControl(this);
  // Set before InsertControl, which may create this control's window at once and then needs
  // parent_ for the window's parent.
  parent_ = parent;
  if (parent_) {
    parent_->InsertControl(this);
    if (parentFont_) {
      font_.Assign(parent_->Font());
      FontChanged();
    }
  }
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // Called before and after the change so that both the old and the new rectangle are repainted.
  // Controls with a window are left out because Windows repaints what their move uncovers.
  if (!dynamic_cast<TWinControl*>(this)) Invalidate();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  BoundsChanged();
  if (!dynamic_cast<TWinControl*>(this)) Invalidate();
}

void TControl::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  Invalidate();
}

void TControl::SetEnabled(bool e) {
  enabled_ = e;
  Invalidate();
}

void TControl::SetCaption(const std::string& text) {
  caption_ = text;
  Invalidate();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::ScaleBy(int m, int d) {
  // MulDiv rounds to the nearest integer: 100 scaled by 16/13 is 123.08 and becomes 123.
  left_ = MulDiv(left_, m, d);
  top_ = MulDiv(top_, m, d);
  width_ = MulDiv(width_, m, d);
  height_ = MulDiv(height_, m, d);
  // A font that follows the parent is not scaled here. One of the control's own is: a Height of
  // -11 scaled by 16/13 becomes -14.
  if (!parentFont_) {
    font_.Height = MulDiv(font_.Height, m, d);
    // Height was written directly, so the self-assignment is what discards the HFONT of the old
    // size.
    font_.Assign(font_);
    FontChanged();
  }
}

void TControl::Invalidate() {
  // The rectangle is in the parent's client coordinates. Without a parent window there is nothing
  // on the screen to refresh, and asking for Handle() would create one too early.
  if (!parent_ || !parent_->HandleAllocated()) return;
  RECT r{left_, top_, left_ + width_, top_ + height_};
  InvalidateRect(parent_->Handle(), &r, TRUE);
}

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  // The topmost control counts only if it is a form; a tree not yet placed on one gives null. A
  // form returns itself.
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

bool TControl::Showing() const {
  // The walk includes the form, so nothing on a hidden form is showing and CanFocus is false for
  // its controls until Show has set visible_.
  for (const TControl* c = this; c; c = c->parent_) {
    if (!c->visible_ || !c->enabled_) return false;
  }
  return true;
}

void TControl::SetProperty(const std::string& name, const TPropValue& v) {
  if (name == "Left") {
    left_ = v.AsInt();
  } else if (name == "Top") {
    top_ = v.AsInt();
  } else if (name == "Width") {
    width_ = v.AsInt();
  } else if (name == "Height") {
    height_ = v.AsInt();
  } else if (name == "Visible") {
    visible_ = v.AsBool();
  } else if (name == "Enabled") {
    enabled_ = v.AsBool();
  } else if (name == "Caption") {
    caption_ = v.AsString();
  } else if (name == "Color") {
    color_ = v.kind == TPropValue::Integer ? static_cast<TColor>(v.AsInt()) : ColorFromIdent(v.AsIdent());
  } else if (name == "ParentFont") {
    // "Font.Height" reaches the font as "Height". If the font does not know the name, the chain
    // goes on and ends in TComponent. A font property that is accepted ends the following of the
    // parent's font, so later changes there do not overwrite it.
    parentFont_ = v.AsBool();
  } else if (name.compare(0, 5, "Font.") == 0 && font_.SetProperty(name.substr(5), v)) {
    parentFont_ = false;
    FontChanged();
  } else if (name == "OnClick") {
    OnClick = NotifyHandler(v.AsIdent());
  } else {
    TComponent::SetProperty(name, v);
  }
}

void TControl::Loaded() { TComponent::Loaded(); }

// ---- window classes and the window procedure --------------------------------

namespace {

const char* const kObjectProp = "PaperkindControl";

std::map<std::string, WNDPROC>& BaseProcs() {
  // Maps a window class name to the procedure that ControlWndProc stands in front of. As a local
  // static it exists from the first call on.
  static std::map<std::string, WNDPROC> procs;
  return procs;
}

}  // namespace

LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TWinControl* self = static_cast<TWinControl*>(GetPropA(hwnd, kObjectProp));
  // CreateWndProc's pointer arrives with this message, so object and window are linked before
  // CreateWindowExA returns and handlers running during creation can already use hwnd_.
  if (!self && msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    self = static_cast<TWinControl*>(cs->lpCreateParams);
    if (self) {
      SetPropA(hwnd, kObjectProp, self);
      self->hwnd_ = hwnd;
    }
  }
  // Windows can send messages ahead of WM_NCCREATE, such as WM_GETMINMAXINFO. No object is known
  // then, so the base procedure is found by class name.
  if (!self) {
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    auto it = BaseProcs().find(cls);
    return CallWindowProcA(it != BaseProcs().end() ? it->second : DefWindowProcA, hwnd, msg, wp, lp);
  }
  // This is the last message a window gets. The base procedure cleans up first, then the link is
  // cut. Child windows destroyed along with their parent's come through here too, so their hwnd_
  // is null again and Handle() can make a new one.
  if (msg == WM_NCDESTROY) {
    LRESULT r = CallWindowProcA(self->baseProc_, hwnd, msg, wp, lp);
    RemovePropA(hwnd, kObjectProp);
    self->hwnd_ = nullptr;
    return r;
  }
  return self->Dispatch(msg, wp, lp);
}

const char* TWinControl::RegisterClassFor(const char* name, const char* baseSystemClass, UINT style) {
  if (BaseProcs().count(name)) return name;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  WNDPROC base = DefWindowProcA;
  if (baseSystemClass) {
    // Taking the whole class description keeps the extra window bytes and styles the system
    // procedure relies on; only the procedure, instance, name and background change. The style
    // argument counts only for classes without a system base.
    GetClassInfoExA(nullptr, baseSystemClass, &wc);
    base = wc.lpfnWndProc;
    wc.cbSize = sizeof wc;
  } else {
    wc.style = style;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  }
  wc.lpfnWndProc = ControlWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  wc.hbrBackground = nullptr;
  if (!baseSystemClass) wc.hIcon = LoadIconA(wc.hInstance, "MAINICON");
  RegisterClassExA(&wc);
  BaseProcs()[name] = base;
  return name;
}

// ---- TWinControl ------------------------------------------------------------

TWinControl::~TWinControl() {
  // Controls that are not owned by this one leave it as it goes.
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
  // Each SetParent(nullptr) above removes the child from controls_, which ends the loop. Overrides
  // of derived classes are gone by now, so a class that must still see its window's last messages
  // calls DestroyHandle in its own destructor, as TCustomForm does.
  DestroyHandle();
}

TWinControl* TWinControl::FromHandle(HWND hwnd) { return static_cast<TWinControl*>(GetPropA(hwnd, kObjectProp)); }

TWinControl* FindControlOfWindow(HWND hwnd) {
  // Climbs from inner windows that have no object, such as the edit inside a combo box, to the
  // control around them.
  for (; hwnd; hwnd = GetParent(hwnd)) {
    if (TWinControl* c = TWinControl::FromHandle(hwnd)) return c;
  }
  return nullptr;
}

HWND TWinControl::Handle() {
  if (!hwnd_) {
    if (parent_) parent_->HandleNeeded();
    // Creating the parent's window also creates those of its children through WindowCreated, this
    // one perhaps included. Without the second test it would be made twice.
    if (!hwnd_) CreateWnd();
  }
  return hwnd_;
}

void TWinControl::DestroyHandle() {
  if (hwnd_) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

void TWinControl::CreateParamsFor(CreateParams& p) {
  // Leaves className unset: an override has to supply a name registered with RegisterClassFor,
  // because CreateWnd looks it up with at(), which throws for an unknown one.
  p.style = WS_CHILD | WS_CLIPSIBLINGS;
  if (visible_) p.style |= WS_VISIBLE;
  if (!enabled_) p.style |= WS_DISABLED;
  if (tabStop_) p.style |= WS_TABSTOP;
  p.x = left_;
  p.y = top_;
  p.w = width_;
  p.h = height_;
  p.parent = parent_ ? parent_->Handle() : nullptr;
}

void TWinControl::CreateWnd() {
  CreateParams p;
  CreateParamsFor(p);
  // Needed before CreateWindowExA, since the messages sent during creation already end in
  // DefaultHandler.
  baseProc_ = BaseProcs().at(p.className);
  HWND h = CreateWindowExA(p.exStyle, p.className, caption_.c_str(), p.style, p.x, p.y, p.w, p.h, p.parent,
                           nullptr, GetModuleHandleA(nullptr), this);
  if (!h) throw EOSError(Format("Error creating window of %s (%lu)", Name().c_str(), GetLastError()));
  WindowCreated();
}

void TWinControl::WindowCreated() {
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Handle()), FALSE);
  for (TControl* c : controls_) {
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->HandleNeeded();
  }
}

void TWinControl::FontChanged() {
  if (hwnd_) SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Handle()), TRUE);
  for (TControl* c : controls_) {
    if (c->ParentFont()) {
      c->Font().Assign(font_);
      c->SetCaption(c->Caption());  // measures again where the control sizes itself
    }
  }
}

void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  // With no parent window yet, the child's window waits for WindowCreated.
  if (hwnd_) {
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->HandleNeeded();
  }
}

void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(controls_.begin(), controls_.end(), c);
  if (it != controls_.end()) controls_.erase(it);
}

std::vector<TWinControl*> TWinControl::TabList() const {
  std::vector<TWinControl*> list;
  for (TControl* c : controls_) {
    if (auto* w = dynamic_cast<TWinControl*>(c)) list.push_back(w);
  }
  // Equal tab orders keep the order of insertion, and controls left at the default of -1 come
  // first.
  std::stable_sort(list.begin(), list.end(),
                   [](TWinControl* a, TWinControl* b) { return a->tabOrder_ < b->tabOrder_; });
  return list;
}

bool TWinControl::CanFocus() const { return Showing(); }

void TWinControl::SetFocus() {
  if (TCustomForm* f = ParentForm()) f->SetActiveControl(this);
  if (hwnd_ || parent_) ::SetFocus(Handle());
}

bool TWinControl::Focused() const { return hwnd_ && GetFocus() == hwnd_; }

void TWinControl::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  if (hwnd_) SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  if (hwnd_) ShowWindow(hwnd_, v ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::SetEnabled(bool e) {
  enabled_ = e;
  if (hwnd_) EnableWindow(hwnd_, e);
}

void TWinControl::SetCaption(const std::string& text) {
  caption_ = text;
  if (hwnd_) SetWindowTextA(hwnd_, text.c_str());
}

void TWinControl::SetProperty(const std::string& name, const TPropValue& v) {
  if (name == "TabOrder") {
    tabOrder_ = v.AsInt();
  } else if (name == "TabStop") {
    tabStop_ = v.AsBool();
  } else {
    TControl::SetProperty(name, v);
  }
}

void TWinControl::ReadChild(TComponent* child) {
  // Components that are not controls get no parent and stay merely owned.
  if (auto* c = dynamic_cast<TControl*>(child)) c->SetParent(this);
}

void TWinControl::ScaleBy(int m, int d) {
  TControl::ScaleBy(m, d);
  // Places are relative to the parent, so each level can scale its own numbers independently.
  for (TControl* c : controls_) c->ScaleBy(m, d);
  if (hwnd_) SetWindowPos(hwnd_, nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TWinControl::DefaultHandler(UINT msg, WPARAM wp, LPARAM lp) {
  return CallWindowProcA(baseProc_, hwnd_, msg, wp, lp);
}

void TWinControl::PaintControls(HDC dc) {
  for (TControl* c : controls_) {
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    int saved = SaveDC(dc);
    // Clipping comes first because its rectangle is in the parent's coordinates. A control of 50
    // by 30 at (10, 20) is clipped to 10..60 and 20..50, then the origin moves to (10, 20) and its
    // Paint draws from (0, 0).
    IntersectClipRect(dc, c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
    SetViewportOrgEx(dc, c->Left(), c->Top(), nullptr);
    try {
      c->Paint(dc);
    } catch (...) {
      RestoreDC(dc, saved);
      throw;
    }
    RestoreDC(dc, saved);
  }
}

LRESULT TWinControl::EraseBackground(HDC dc, TColor color) {
  RECT r;
  GetClientRect(hwnd_, &r);
  HBRUSH b = CreateSolidBrush(ColorToRGB(color));
  FillRect(dc, &r, b);
  DeleteObject(b);
  return 1;
}

LRESULT TWinControl::PaintHandler() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  try {
    PaintWindow(dc);
  } catch (...) {
    EndPaint(hwnd_, &ps);
    throw;
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT TWinControl::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      // A non-zero lp means that a control sent the notification. Windows delivers it to the
      // parent, which hands it back to the control's own Command.
      if (lp) {
        if (TWinControl* child = FromHandle(reinterpret_cast<HWND>(lp))) {
          child->Command(HIWORD(wp));
          return 0;
        }
      }
      break;
    case WM_SETFOCUS:
      // Keeps the form's record right however the focus moved, by a mouse click for instance.
      if (TCustomForm* f = ParentForm(); f && f != this) f->SetActiveControl(this);
      break;
    case WM_CHAR:
      // Key preview: the form sees every character before the control does.
      if (TCustomForm* f = ParentForm(); f && f != this && f->KeyPreview()) {
        char key = static_cast<char>(wp);
        f->KeyPress(key);
        // The handler gets the key by reference and swallows it by setting it to 0.
        if (key == 0) return 0;
        // Going through unsigned char avoids sign extension: 0xE9 stays 0xE9 where char is signed,
        // instead of becoming a huge value.
        wp = static_cast<unsigned char>(key);
      }
      break;
    default:
      break;
  }
  return DefaultHandler(msg, wp, lp);
}

LRESULT TWinControl::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
  // No exception may unwind through user32's frames: the application shows
  // it and the message counts as handled.
  try {
    return WndProc(msg, wp, lp);
  } catch (...) {
    HandleWindowException();
    return 0;
  }
}

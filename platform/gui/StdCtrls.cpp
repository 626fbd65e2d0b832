/*
 * Four standard controls: a label that paints itself into a DC it is handed, and a button, an edit
 * field and a group box that have windows of their own. The label's size follows its text: a new
 * caption, a font change and the end of loading lead to the same measuring step, which uses the
 * flags that painting uses. The windowed controls let the base class fill in the creation
 * parameters first, then set their window class and add their style bits.
 */
#include "platform/gui/StdCtrls.h"

#include <algorithm>

void RegisterStandardControls() {
  RegisterClassOf<TLabel>("TLabel");
  RegisterClassOf<TButton>("TButton");
  RegisterClassOf<TEdit>("TEdit");
  RegisterClassOf<TGroupBox>("TGroupBox");
}

namespace {

// Measuring and painting share these flags, so the measured rectangle fits what is drawn. Left
// alignment adds no bit, and DT_NOPREFIX shows an ampersand as it is.
UINT DrawFlags(TAlignment a) {
  UINT f = DT_EXPANDTABS | DT_NOPREFIX;
  if (a == taRightJustify) f |= DT_RIGHT;
  if (a == taCenter) f |= DT_CENTER;
  return f;
}
}  // namespace

// ---- TLabel -----------------------------------------------------------------

void TLabel::SetProperty(const std::string& name, const TPropValue& v) {
  if (name == "AutoSize") {
    autoSize_ = v.AsBool();
  } else if (name == "Transparent") {
    transparent_ = v.AsBool();
  } else if (name == "Alignment") {
    const std::string& a = v.AsIdent();
    if (a == "taLeftJustify") alignment_ = taLeftJustify;
    else if (a == "taRightJustify") alignment_ = taRightJustify;
    else if (a == "taCenter") alignment_ = taCenter;
    else throw EReadError("Invalid property value");
  } else {
    TGraphicControl::SetProperty(name, v);
  }
}

// The inherited call comes first, as AdjustBounds returns at once while Loading() holds.
void TLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TLabel::SetCaption(const std::string& text) {
  TGraphicControl::SetCaption(text);
  AdjustBounds();
}

void TLabel::FontChanged() { AdjustBounds(); }

void TLabel::AdjustBounds() {
  if (!autoSize_ || Loading()) return;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_.Handle());
  RECT r{0, 0, 0, 0};
  // An empty caption is measured as one space, so the label keeps the height of a line.
  std::string text = caption_.empty() ? std::string(" ") : caption_;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DrawFlags(alignment_) | DT_CALCRECT);
  // The label paints within its bounds only, and a face may draw the
  // underline below the line's cell (a Song face at 16 pixels puts it one
  // row under): the last line's underline is part of the text's size.
  OUTLINETEXTMETRICA otm{};
  otm.otmSize = sizeof otm;
  if ((font_.Style & fsUnderline) && GetOutlineTextMetricsA(dc, sizeof otm, &otm)) {
    const TEXTMETRICA& tm = otm.otmTextMetrics;
    // The underscore position is relative to the baseline, negative below it. With ascent 14,
    // position -2, size 1 and height 16 this gives 14 + 2 + 1 - 16 = 1 extra row.
    const int below = tm.tmAscent - otm.otmsUnderscorePosition + std::max(1, otm.otmsUnderscoreSize) - tm.tmHeight;
    if (below > 0) r.bottom += below;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // With left 100, width 80 and a new text width of 50, left becomes 130 and the right edge stays
  // at 180.
  int left = left_;
  // Right-aligned text keeps its right edge.
  if (alignment_ == taRightJustify) left += width_ - r.right;
  SetBounds(left, top_, r.right, r.bottom);
}

void TLabel::Paint(HDC dc) {
  RECT r{0, 0, width_, height_};
  if (!transparent_) {
    HBRUSH b = CreateSolidBrush(ColorToRGB(parent_ ? parent_->Color() : color_));
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(font_.Color));
  HGDIOBJ old = SelectObject(dc, font_.Handle());
  DrawTextA(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r, DrawFlags(alignment_));
  SelectObject(dc, old);
}

// ---- TButton ----------------------------------------------------------------

TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner) { tabStop_ = true; }

void TButton::CreateParamsFor(CreateParams& p) {
  TWinControl::CreateParamsFor(p);
  p.className = RegisterClassFor("TButton", "BUTTON", 0);
  p.style |= BS_PUSHBUTTON;
}

void TButton::Command(WORD code) {
  if (code == BN_CLICKED) Click();
}

// ---- TEdit ------------------------------------------------------------------

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
  tabStop_ = true;
  color_ = clWindow;
}

void TEdit::SetProperty(const std::string& name, const TPropValue& v) {
  if (name == "Text") {
    caption_ = v.AsString();
  } else if (name == "PasswordChar") {
    const std::string& s = v.AsString();
    // Only the first character counts; an empty string gives 0, and WindowCreated then sends no
    // message.
    passwordChar_ = s.empty() ? 0 : s[0];
  } else {
    TWinControl::SetProperty(name, v);
  }
}

void TEdit::CreateParamsFor(CreateParams& p) {
  TWinControl::CreateParamsFor(p);
  p.className = RegisterClassFor("TEdit", "EDIT", 0);
  p.style |= ES_AUTOHSCROLL | ES_LEFT;
  p.exStyle |= WS_EX_CLIENTEDGE;
}

void TEdit::WindowCreated() {
  TWinControl::WindowCreated();
  // The cast stops sign extension: a char of -73 must arrive as 183.
  if (passwordChar_) SendMessageA(hwnd_, EM_SETPASSWORDCHAR, static_cast<unsigned char>(passwordChar_), 0);
}

std::string TEdit::Text() const {
  if (!hwnd_) return caption_;
  int n = GetWindowTextLengthA(hwnd_);
  // One more than the length, for the terminating null; the resize then cuts to the count really
  // copied.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  n = GetWindowTextA(hwnd_, &s[0], n + 1);
  s.resize(static_cast<size_t>(n));
  return s;
}

// ---- TGroupBox --------------------------------------------------------------

void TGroupBox::CreateParamsFor(CreateParams& p) {
  TWinControl::CreateParamsFor(p);
  p.className = RegisterClassFor("TGroupBox", nullptr, CS_HREDRAW | CS_VREDRAW);
  // Keeps the group's own painting off its child windows; WS_EX_CONTROLPARENT lets dialog
  // navigation reach them.
  p.style |= WS_CLIPCHILDREN;
  p.exStyle |= WS_EX_CONTROLPARENT;
}

void TGroupBox::SetVisible(bool v) {
  TWinControl::SetVisible(v);
  if (hwnd_ && v) RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TGroupBox::PaintWindow(HDC dc) {
  RECT r;
  GetClientRect(hwnd_, &r);
  // A text height of 16 puts the frame's top edge 8 pixels down.
  r.top += font_.TextHeight() / 2;
  DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
  PaintControls(dc);
}

LRESULT TGroupBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return EraseBackground(reinterpret_cast<HDC>(wp), parent_ ? parent_->Color() : color_);
    case WM_PAINT:
      return PaintHandler();
    default:
      return TWinControl::WndProc(msg, wp, lp);
  }
}

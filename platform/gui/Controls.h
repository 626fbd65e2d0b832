// Visual controls: the windowless ones painted by their parent, and the ones
// with a window of their own.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/gui/Classes.h"

using TColor = COLORREF;
constexpr TColor clBtnFace = 0x80000000u | COLOR_BTNFACE;
constexpr TColor clWindowText = 0x80000000u | COLOR_WINDOWTEXT;
constexpr TColor clWindow = 0x80000000u | COLOR_WINDOW;
TColor ColorToRGB(TColor c);
TColor ColorFromIdent(const std::string& ident);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TFont {
 public:
  TFont() = default;
  TFont(const TFont& other) { Assign(other); }
  TFont& operator=(const TFont& other) {
    Assign(other);
    return *this;
  }
  ~TFont();

  std::string Name = "MS Sans Serif";
  int Height = -11;
  int Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  int Style = 0;

  void Assign(const TFont& other);
  // Handles one stored "Font.X" property; false when X is none of its own.
  bool SetProperty(const std::string& sub, const TPropValue& v);
  HFONT Handle();
  // The height of a line of text in this font, as measured on the screen.
  int TextHeight();
  SIZE TextExtent(const std::string& text);

 private:
  void Changed();
  HFONT handle_ = nullptr;
};

class TWinControl;
class TCustomForm;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TControl : public TComponent {
 public:
  using TComponent::TComponent;
  ~TControl() override;
  const char* ClassName() const override { return "TControl"; }

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  virtual void SetBounds(int left, int top, int width, int height);
  void SetHeight(int h) { SetBounds(left_, top_, width_, h); }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool e);

  const std::string& Caption() const { return caption_; }
  virtual void SetCaption(const std::string& text);

  TFont& Font() { return font_; }
  bool ParentFont() const { return parentFont_; }
  TColor Color() const { return color_; }

  TNotifyEvent OnClick;
  virtual void Click();

  // Scales places, sizes and fonts by m/d, as a description laid out for
  // another text height is read.
  virtual void ScaleBy(int m, int d);
  void SetProperty(const std::string& name, const TPropValue& v) override;
  void Loaded() override;

  // Windowless controls paint themselves on their parent's canvas.
  virtual void Paint(HDC /*dc*/) {}
  void Invalidate();
  TCustomForm* ParentForm() const;
  // Visible and enabled along with every control that contains it.
  bool Showing() const;

 protected:
  virtual void FontChanged() {}
  virtual void BoundsChanged() {}
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  bool parentFont_ = true;
  TColor color_ = clBtnFace;
  std::string caption_;
  TFont font_;
  TWinControl* parent_ = nullptr;
};

class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
};

// A control with a window of its own. Its window is made when its parent's is.
class TWinControl : public TControl {
 public:
  using TControl::TControl;
  ~TWinControl() override;
  const char* ClassName() const override { return "TWinControl"; }

  HWND Handle();  // made on first use
  bool HandleAllocated() const { return hwnd_ != nullptr; }
  void HandleNeeded() { Handle(); }
  void DestroyHandle();

  const std::vector<TControl*>& Controls() const { return controls_; }
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);

  int TabOrder() const { return tabOrder_; }
  bool TabStop() const { return tabStop_; }
  // The window controls in tab order.
  std::vector<TWinControl*> TabList() const;
  bool CanFocus() const;
  void SetFocus();
  bool Focused() const;

  void SetBounds(int left, int top, int width, int height) override;
  void SetVisible(bool v) override;
  void SetEnabled(bool e) override;
  void SetCaption(const std::string& text) override;
  void SetProperty(const std::string& name, const TPropValue& v) override;
  void ReadChild(TComponent* child) override;
  void ScaleBy(int m, int d) override;

  // Messages of this control's window; the default handling by default.
  virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  // WM_COMMAND and WM_NOTIFY from this control, sent to its parent's window.
  virtual void Command(WORD /*code*/) {}
  static TWinControl* FromHandle(HWND hwnd);

 protected:
  struct CreateParams {
    const char* className = nullptr;
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, w = 0, h = 0;
    HWND parent = nullptr;
  };
  virtual void CreateParamsFor(CreateParams& p);
  virtual void CreateWnd();
  // After the window exists: fonts, texts and the children's windows.
  virtual void WindowCreated();
  LRESULT DefaultHandler(UINT msg, WPARAM wp, LPARAM lp);
  void PaintControls(HDC dc);
  // For windows that paint themselves and their windowless controls: the
  // background in the colour, then PaintWindow between BeginPaint and
  // EndPaint (ended also when painting raised).
  LRESULT EraseBackground(HDC dc, TColor color);
  LRESULT PaintHandler();
  virtual void PaintWindow(HDC dc) { PaintControls(dc); }
  void FontChanged() override;

  // A window class of the library: either its own, or a system class taken
  // over under a name of its own.
  static const char* RegisterClassFor(const char* name, const char* baseSystemClass, UINT style);

  HWND hwnd_ = nullptr;
  WNDPROC baseProc_ = nullptr;
  int tabOrder_ = -1;
  bool tabStop_ = false;
  std::vector<TControl*> controls_;

 private:
  friend LRESULT CALLBACK ControlWndProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);
};

TWinControl* FindControlOfWindow(HWND hwnd);

// Labels, buttons, edits and group boxes.
#pragma once

#include "platform/gui/Controls.h"

// Makes the classes of this unit known to the stored descriptions.
void RegisterStandardControls();

// A windowless text, painted on its parent; it sizes itself to its text.
class TLabel : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  const char* ClassName() const override { return "TLabel"; }

  void SetCaption(const std::string& text) override;
  bool Transparent() const { return transparent_; }
  TAlignment Alignment() const { return alignment_; }
  void SetProperty(const std::string& name, const TPropValue& v) override;
  void Loaded() override;
  void Paint(HDC dc) override;

 protected:
  void FontChanged() override;

 private:
  void AdjustBounds();
  bool autoSize_ = true;
  bool transparent_ = false;
  TAlignment alignment_ = taLeftJustify;
};

class TButtonControl : public TWinControl {
 public:
  explicit TButtonControl(TComponent* AOwner);
};

class TButton : public TButtonControl {
 public:
  using TButtonControl::TButtonControl;
  const char* ClassName() const override { return "TButton"; }
  void Command(WORD code) override;

 protected:
  void CreateParamsFor(CreateParams& p) override;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);
  const char* ClassName() const override { return "TEdit"; }

  std::string Text() const;
  void SetText(const std::string& text) { SetCaption(text); }
  char PasswordChar() const { return passwordChar_; }
  void SetProperty(const std::string& name, const TPropValue& v) override;

 protected:
  void CreateParamsFor(CreateParams& p) override;
  void WindowCreated() override;

 private:
  char passwordChar_ = 0;
};

// A frame around a group of controls; a container the Tab key walks into.
class TGroupBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
  const char* ClassName() const override { return "TGroupBox"; }
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void SetVisible(bool v) override;

 protected:
  void CreateParamsFor(CreateParams& p) override;
  void PaintWindow(HDC dc) override;
};

// The image control.
#pragma once

#include <memory>

#include "platform/gui/Controls.h"
#include "platform/gui/Graphic.h"

void RegisterExtControls();

// Draws its picture at the picture's own size from its top-left corner.
// Stored as "Picture.Jpeg = 'NAME'" (JPEG data kept in an RCDATA resource)
// or "Picture.Icon = 'NAME'" (an icon resource).
class TImage : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  const char* ClassName() const override { return "TImage"; }

  TGraphic* Picture() const { return picture_.get(); }
  void SetPicture(std::unique_ptr<TGraphic> p);
  void SetProperty(const std::string& name, const TPropValue& v) override;
  void Paint(HDC dc) override;

 private:
  std::unique_ptr<TGraphic> picture_;
};

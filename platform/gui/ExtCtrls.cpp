/*
 * Implements the image control: SetProperty loads a JPEG or an icon from the program's resources
 * into picture_, and Paint draws whatever is there.
 */
#include "platform/gui/ExtCtrls.h"

#include "platform/gui/Icon.h"
#include "platform/gui/Jpeg.h"

void RegisterExtControls() { RegisterClassOf<TImage>("TImage"); }

void TImage::SetPicture(std::unique_ptr<TGraphic> p) {
  picture_ = std::move(p);
  Invalidate();
}

void TImage::SetProperty(const std::string& name, const TPropValue& v) {
  HMODULE module = GetModuleHandleA(nullptr);
  if (name == "Picture.Jpeg") {
    HRSRC res = FindResourceA(module, v.AsString().c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!res) throw EReadError(Format("Resource %s not found", v.AsString().c_str()));
    // Resource memory belongs to the loaded module and is not freed here.
    const void* data = LockResource(LoadResource(module, res));
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->LoadFromMemory(data, SizeofResource(module, res));
    // Replaces the old picture only after loading succeeded, so an exception leaves the old one in
    // place.
    picture_ = std::move(jpeg);
  } else if (name == "Picture.Icon") {
    auto icon = std::make_unique<TIcon>();
    icon->LoadFromResourceName(module, v.AsString().c_str());
    picture_ = std::move(icon);
  } else if (name == "Stretch" || name == "Center" || name == "Transparent" || name == "AutoSize") {
    // Pictures are drawn as they are: unstretched, from the top-left corner.
    if (v.AsBool()) throw EReadError("Invalid property value");
  } else {
    TGraphicControl::SetProperty(name, v);
  }
}

void TImage::Paint(HDC dc) {
  // PaintControls has moved the origin to this control's corner, hence (0, 0).
  if (picture_) picture_->Draw(dc, 0, 0);
}

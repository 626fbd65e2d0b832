// The program's icon as the splash window shows it: the 32 x 32 image of an
// icon resource, drawn through its mask.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "platform/gui/Graphic.h"
#include "platform/rtl/SysUtils.h"

DECLARE_EXCEPTION(EResNotFound, Exception);

class TIcon : public TGraphic {
 public:
  static const int kSize = 32;

  TIcon() = default;
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;

  // The image of that size from the icon group `name` of the module;
  // raises EResNotFound when the module has no such icon.
  void LoadFromResourceName(HINSTANCE instance, const char* name);

  int Width() const override { return kSize; }
  int Height() const override { return kSize; }
  void Draw(HDC dc, int x, int y) override;

  HICON Handle() const { return icon_.get(); }

 private:
  struct DestroyIconHandle {
    void operator()(HICON icon) const { DestroyIcon(icon); }
  };
  std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconHandle> icon_;
};

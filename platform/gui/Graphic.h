// Pictures that an image control draws: the splash window's JPEG and icon.
#pragma once

#include <windows.h>

#include "platform/rtl/SysUtils.h"

class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Draws at its own size with its top-left corner at (x, y).
  virtual void Draw(HDC dc, int x, int y) = 0;
};

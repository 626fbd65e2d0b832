// The splash window's JPEG picture. Only the header is read when the bytes
// arrive; the picture is decoded on its first draw, in the screen's pixel
// format, and kept as a DIB section from then on.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/gui/Graphic.h"
#include "platform/rtl/SysUtils.h"

// Carries libjpeg's message code: "JPEG error #%d".
DECLARE_EXCEPTION(EJPEG, Exception);

enum TJPEGPixelFormat { jf24Bit, jf8Bit };

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // The bytes are kept as they are; a damaged header raises EJPEG and leaves
  // the picture as it was.
  void LoadFromMemory(const void* data, size_t size);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // The first draw decodes and may raise EJPEG; a picture that failed so
  // draws nothing and raises nothing from then on, until it is given new
  // data or another pixel format.
  void Draw(HDC dc, int x, int y) override;

  TJPEGPixelFormat PixelFormat() const { return pixel_format_; }
  void SetPixelFormat(TJPEGPixelFormat format);

  // Chosen once at start-up from the screen: 8 bits when it shows 256 colours
  // or fewer.
  static TJPEGPixelFormat DefaultPixelFormat();

  // What the draws blit: a 24-bit or 8-bit DIB section, null until decoded.
  HBITMAP Bitmap() const { return bitmap_.get(); }
  // The 8-bit picture's palette (its colour table), else null.
  HPALETTE Palette() const { return palette_.get(); }

 private:
  struct DeleteGdiObject {
    void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
  };
  template <typename Handle>
  using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, DeleteGdiObject>;

  void Decode();
  void Discard();

  std::vector<uint8_t> data_;
  int width_ = 0;
  int height_ = 0;
  TJPEGPixelFormat pixel_format_;
  GdiObject<HPALETTE> palette_;
  GdiObject<HBITMAP> bitmap_;
  bool failed_ = false;  // the decoding failed; nothing is drawn until new data
};

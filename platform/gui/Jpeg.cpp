#include "platform/gui/Jpeg.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

namespace {

const char kErrorFormat[] = "JPEG error #%d";
const int kPaletteColours = 236;  // 256 less the 20 the system keeps

// ---------------------------------------------------------------------------
// libjpeg's side. A libjpeg error longjmps out of the library back into the
// function that called it, so these functions hold nothing with a destructor
// and let no C++ exception pass; the caller raises once they have returned.

struct ErrorTrap {
  jpeg_error_mgr manager;  // first, so that cinfo->err leads back here
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1);
}

// A short file or a bad Huffman code is only a warning to libjpeg, and the
// picture is drawn as far as it goes; a GUI program has no stderr to put the
// text on either.
void IgnoreMessage(j_common_ptr, int) {}
void DiscardMessage(j_common_ptr) {}

void InstallTrap(jpeg_decompress_struct* cinfo, ErrorTrap* trap) {
  cinfo->err = jpeg_std_error(&trap->manager);
  trap->manager.error_exit = ErrorExit;
  trap->manager.emit_message = IgnoreMessage;
  trap->manager.output_message = DiscardMessage;
}

struct JpegHeader {
  int width;
  int height;
};

bool ReadJpegHeader(const uint8_t* data, unsigned long size, JpegHeader* header, int* error) {
  // Zeroed, so that destroying it is safe even when creating it failed.
  jpeg_decompress_struct cinfo = {};
  ErrorTrap trap;
  InstallTrap(&cinfo, &trap);
  if (setjmp(trap.jump)) {
    *error = trap.manager.msg_code;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  header->width = static_cast<int>(cinfo.image_width);
  header->height = static_cast<int>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

struct DecodedJpeg {
  HBITMAP bitmap;
  int colours;  // entries of the colour table; 0 for a 24-bit picture
  RGBQUAD table[256];
};

struct DibInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

bool DecodeJpeg(const uint8_t* data, unsigned long size, bool quantize, DecodedJpeg* out,
                int* error) {
  jpeg_decompress_struct cinfo = {};
  ErrorTrap trap;
  InstallTrap(&cinfo, &trap);
  out->bitmap = nullptr;
  out->colours = 0;
  if (setjmp(trap.jump)) {
    *error = trap.manager.msg_code;
    jpeg_destroy_decompress(&cinfo);
    if (out->bitmap) DeleteObject(out->bitmap);
    out->bitmap = nullptr;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);

  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_block_smoothing = TRUE;
  if (quantize) {
    // RGB order, as the quantiser's map is then read plainly; the indices do
    // not care about the order.
    cinfo.out_color_space = JCS_RGB;
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = kPaletteColours;
    cinfo.two_pass_quantize = TRUE;
    cinfo.dither_mode = JDITHER_FS;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;  // a DIB's byte order
  }
  // With two-pass quantising this already reads the whole picture once to
  // choose the colours.
  jpeg_start_decompress(&cinfo);

  DibInfo info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = static_cast<LONG>(cinfo.output_width);
  info.header.biHeight = static_cast<LONG>(cinfo.output_height);  // bottom-up
  info.header.biPlanes = 1;
  info.header.biBitCount = quantize ? 8 : 24;
  info.header.biCompression = BI_RGB;
  if (quantize) {
    // jpeg_finish_decompress frees the map.
    out->colours = cinfo.actual_number_of_colors;
    for (int i = 0; i < out->colours; ++i) {
      RGBQUAD& c = out->table[i];
      c.rgbRed = cinfo.colormap[0][i];
      c.rgbGreen = cinfo.colormap[1][i];
      c.rgbBlue = cinfo.colormap[2][i];
      c.rgbReserved = 0;
      info.colours[i] = c;
    }
    info.header.biClrUsed = static_cast<DWORD>(out->colours);
  }
  void* bits = nullptr;
  out->bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                 &bits, nullptr, 0);
  if (!out->bitmap) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);

  const size_t stride = (static_cast<size_t>(cinfo.output_width) * cinfo.output_components + 3) & ~size_t{3};
  uint8_t* const last_row = static_cast<uint8_t*>(bits) + stride * (cinfo.output_height - 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = last_row - stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Reads on to the end of the file, where damage after the scan still fails.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// ---------------------------------------------------------------------------

// jpeg_mem_src takes an unsigned long, which has 32 bits on Windows.
unsigned long JpegSize(size_t size) {
  if (size > ULONG_MAX) throw EJPEG(Format(kErrorFormat, static_cast<int>(JERR_BAD_LENGTH)));
  return static_cast<unsigned long>(size);
}

TJPEGPixelFormat ScreenPixelFormat() {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return bits <= 8 ? jf8Bit : jf24Bit;
}

// Decided when the program starts, not when the first picture is made: a
// later change of the display mode leaves it as it was.
const TJPEGPixelFormat kStartupPixelFormat = TJPEGImage::DefaultPixelFormat();

}  // namespace

TJPEGPixelFormat TJPEGImage::DefaultPixelFormat() {
  static const TJPEGPixelFormat format = ScreenPixelFormat();
  return format;
}

TJPEGImage::TJPEGImage() : pixel_format_(DefaultPixelFormat()) {}

void TJPEGImage::LoadFromMemory(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  JpegHeader header;
  int error = 0;
  if (!ReadJpegHeader(bytes, JpegSize(size), &header, &error))
    throw EJPEG(Format(kErrorFormat, error));
  data_.assign(bytes, bytes + size);
  width_ = header.width;
  height_ = header.height;
  Discard();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat format) {
  if (format == pixel_format_) return;
  pixel_format_ = format;
  Discard();
}

void TJPEGImage::Discard() {
  bitmap_.reset();
  palette_.reset();
  failed_ = false;
}

void TJPEGImage::Decode() {
  DecodedJpeg picture;
  int error = 0;
  if (!DecodeJpeg(data_.data(), JpegSize(data_.size()), pixel_format_ == jf8Bit, &picture, &error))
    throw EJPEG(Format(kErrorFormat, error));
  GdiObject<HBITMAP> bitmap(picture.bitmap);
  GdiObject<HPALETTE> palette;
  if (picture.colours > 0) {
    std::vector<uint8_t> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * picture.colours);
    auto* log = reinterpret_cast<LOGPALETTE*>(storage.data());
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(picture.colours);
    for (int i = 0; i < picture.colours; ++i) {
      const RGBQUAD& c = picture.table[i];
      log->palPalEntry[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
    }
    palette.reset(CreatePalette(log));
  }
  bitmap_ = std::move(bitmap);
  palette_ = std::move(palette);
}

void TJPEGImage::Draw(HDC dc, int x, int y) {
  if (data_.empty() || failed_) return;
  if (!bitmap_) {
    // A picture that cannot be decoded says so once, not at every repaint.
    failed_ = true;
    Decode();
    failed_ = false;
  }
  HDC source = CreateCompatibleDC(dc);
  if (!source) return;
  HGDIOBJ old_bitmap = SelectObject(source, bitmap_.get());
  HPALETTE old_palette = nullptr;
  if (palette_) {
    // On a 256-colour screen the picture's own colours must be realised in
    // the target, or the blit maps them to the twenty system colours.
    old_palette = SelectPalette(dc, palette_.get(), FALSE);
    RealizePalette(dc);
  }
  BitBlt(dc, x, y, width_, height_, source, 0, 0, SRCCOPY);
  // Put back, so that the palette is never selected into a DC when it is
  // deleted.
  if (old_palette) SelectPalette(dc, old_palette, FALSE);
  SelectObject(source, old_bitmap);
  DeleteDC(source);
}

// The splash window's pictures: the JPEG decoded as the window draws it,
// against Debian's djpeg on the build host, and the icon drawn through its
// mask. Everything is drawn into DIB sections and read back pixel by pixel.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/gui/Icon.h"
#include "platform/gui/Jpeg.h"
#include "tests/support/Canvas.h"

namespace {

using driver::Canvas;
using driver::Rgb;

// PICTURES_SOURCE and PICTURES_MADE have to be string literals, because the compiler joins the
// slash to them.
std::string Source(const char* name) { return std::string(PICTURES_SOURCE "/") + name; }
std::string Made(const char* name) { return std::string(PICTURES_MADE "/") + name; }

// A file that cannot be opened records a test failure but does not stop the test: the caller gets
// an empty vector. ReadPnm and ReadBmp8 therefore check the size before they look at a byte.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return bytes;
  }
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// RGBQUAD stores blue first, so the fields are picked by name instead of copied in order.
Rgb FromQuad(const RGBQUAD& q) { return {q.rgbRed, q.rgbGreen, q.rgbBlue}; }

// djpeg's PGM or PPM output, top row first.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  // Neither coordinate is checked; both must lie inside width and height. The cast makes the row
  // offset a size_t product.
  const Rgb& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Rejected input gives a picture of width 0 beside the recorded failure, which is why several
// tests assert a width above 0 before they compare anything.
RgbPicture ReadPnm(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  RgbPicture p;
  size_t at = 0;
  // Skips blanks, then reads digits up to the first other byte, and returns 0 when there are none.
  // A header with a # comment gets stuck on that sign, so maxval comes out as 0 and the file is
  // rejected below.
  auto number = [&]() {
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    int v = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) v = v * 10 + (bytes[at++] - '0');
    return v;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) {
    ADD_FAILURE() << path << " is no binary PGM or PPM";
    return p;
  }
  const int channels = bytes[1] == '6' ? 3 : 1;
  at = 2;
  p.width = number();
  p.height = number();
  const int maxval = number();
  ++at;  // the one blank before the samples
  const size_t count = static_cast<size_t>(p.width) * p.height;
  // A maxval of 255 means one byte a sample. A colour picture of 307 x 207 has a count of 63549
  // and needs 190647 bytes after the header.
  if (maxval != 255 || bytes.size() - at < count * channels) {
    ADD_FAILURE() << path << " is not an 8-bit picture of its stated size";
    return RgbPicture{};
  }
  for (size_t i = 0; i < count; ++i, at += channels) {
    const uint8_t* s = &bytes[at];
    // A grey sample is repeated in all three channels, so a grey reference can be compared with
    // canvas pixels just like a colour one.
    p.pixels.push_back(channels == 3 ? Rgb{s[0], s[1], s[2]} : Rgb{s[0], s[0], s[0]});
  }
  return p;
}

// A colour-mapped picture: djpeg's 8-bit BMP, or our DIB section.
struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;  // top row first
  std::vector<RGBQUAD> table;
  int At(int x, int y) const { return indices[static_cast<size_t>(y) * width + x]; }
};

// Rows of an 8-bit DIB as stored: padded to 4 bytes, bottom-up when the
// height is positive.
std::vector<uint8_t> DibIndices(const uint8_t* bits, int width, int stored_height) {
  // The sign of stored_height carries the row order and its magnitude the number of rows, so
  // callers must pass the header's height with its sign.
  const int height = std::abs(stored_height);
  // Rounds the width up to a multiple of 4: 307 gives 310, and clearing the low two bits leaves
  // 308, one byte of padding a row.
  const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  std::vector<uint8_t> indices;
  for (int y = 0; y < height; ++y) {
    // In a bottom-up picture of 207 rows, the top row (y = 0) is stored row 206. Copying just
    // width bytes drops the padding, so the result can be indexed by y * width + x.
    const uint8_t* row = bits + stride * (stored_height > 0 ? height - 1 - y : y);
    indices.insert(indices.end(), row, row + width);
  }
  return indices;
}

IndexedPicture ReadBmp8(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  IndexedPicture p;
  BITMAPFILEHEADER file;
  BITMAPINFOHEADER info;
  if (bytes.size() < sizeof file + sizeof info) {
    ADD_FAILURE() << path << " is too short for a BMP";
    return p;
  }
  // The headers are copied out of the byte buffer. BITMAPFILEHEADER is packed to 14 bytes, so the
  // info header starts right behind it.
  std::memcpy(&file, bytes.data(), sizeof file);
  std::memcpy(&info, bytes.data() + sizeof file, sizeof info);
  // 0x4D42 is the letters BM read as a little-endian word. Compressed or deeper pictures are
  // refused because DibIndices expects plain rows of one byte a pixel.
  if (file.bfType != 0x4D42 || info.biBitCount != 8 || info.biCompression != BI_RGB) {
    ADD_FAILURE() << path << " is no uncompressed 8-bit BMP";
    return p;
  }
  p.width = info.biWidth;
  p.height = std::abs(info.biHeight);
  // In a BMP header a colour count of 0 stands for the full table, which is 256 entries at 8 bits.
  const int colours = info.biClrUsed ? static_cast<int>(info.biClrUsed) : 256;
  // The colour table follows the info header, whose own biSize says how long it is; a longer
  // header version moves the table.
  const auto* table = reinterpret_cast<const RGBQUAD*>(bytes.data() + sizeof file + info.biSize);
  p.table.assign(table, table + colours);
  // The signed biHeight goes on to DibIndices, since p.height has already lost the row order.
  p.indices = DibIndices(bytes.data() + file.bfOffBits, p.width, info.biHeight);
  return p;
}

// No colour of the pictures or of the 16-colour palette.
const COLORREF kBackground = RGB(201, 3, 117);
// The same colour as kBackground in the type canvas pixels are compared in. Change both together,
// or MarksOutside counts untouched pixels as marks.
const Rgb kBackgroundRgb = {201, 3, 117};

// The pixels of a canvas that lie outside the rectangle and differ from the
// background.
int MarksOutside(const Canvas& canvas, int left, int top, int width, int height) {
  int marks = 0;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      // The right and bottom edges are exclusive: with left 7 and width 307, column 313 is inside
      // and column 314 outside.
      const bool inside = x >= left && x < left + width && y >= top && y < top + height;
      if (!inside && !(canvas.At(x, y) == kBackgroundRgb)) ++marks;
    }
  return marks;
}

// An empty rectangle has no inside, so every pixel that differs from the background is counted.
int Marks(const Canvas& canvas) { return MarksOutside(canvas, 0, 0, 0, 0); }

// The largest difference in any channel between the reference and what the
// canvas shows of its top `rows` rows (all when -1), drawn at (left, top).
int WorstDifference(const Canvas& canvas, int left, int top, const RgbPicture& reference, int rows = -1) {
  // A positive `rows` must not exceed the reference's height, and the canvas must hold the picture
  // at its offset, because the loops below trim neither.
  int worst = 0;
  for (int y = 0; y < (rows < 0 ? reference.height : rows); ++y)
    for (int x = 0; x < reference.width; ++x)
      worst = std::max(worst, Distance(canvas.At(left + x, top + y), reference.At(x, y)));
  return worst;
}

// GetObject fills a whole DIBSECTION just for bitmaps made as DIB sections; for others it returns
// the smaller size of a BITMAP. The check is not fatal, so after a failure the caller still gets
// the partly zeroed structure.
DIBSECTION SectionOf(HBITMAP bitmap) {
  DIBSECTION section = {};
  EXPECT_EQ(GetObjectA(bitmap, sizeof section, &section), static_cast<int>(sizeof section))
      << "the picture is no DIB section";
  return section;
}

// The decoded 8-bit picture as the draws use it: indices from the DIB
// section's bits, colours from its table as GDI reports it.
IndexedPicture DecodedIndices(const TJPEGImage& jpeg) {
  IndexedPicture p;
  const DIBSECTION section = SectionOf(jpeg.Bitmap());
  if (section.dsBm.bmBitsPixel != 8) {
    ADD_FAILURE() << "the picture has " << section.dsBm.bmBitsPixel << " bits a pixel";
    return p;
  }
  // GDI may batch drawing calls. They have to be finished before the section's memory is read
  // directly.
  GdiFlush();
  p.width = section.dsBm.bmWidth;
  p.height = section.dsBm.bmHeight;
  p.indices = DibIndices(static_cast<const uint8_t*>(section.dsBm.bmBits), p.width, section.dsBmih.biHeight);
  HDC dc = CreateCompatibleDC(nullptr);
  // GetDIBColorTable reads the table of the bitmap selected into the DC. A bitmap can be selected
  // into one DC at a time, so it is taken out again below to leave it free for the picture's next
  // draw.
  HGDIOBJ old = SelectObject(dc, jpeg.Bitmap());
  RGBQUAD table[256];
  const UINT n = GetDIBColorTable(dc, 0, 256, table);
  SelectObject(dc, old);
  DeleteDC(dc);
  // n is the number of entries GDI returned; the rest of the local array is uninitialised and must
  // stay out of the result.
  p.table.assign(table, table + n);
  return p;
}

// Sets the format first, so the bytes arrive with the wanted depth already chosen. Some callers
// pass a temporary vector that is gone before the first draw decodes, so the tests rely on the
// image not needing that memory once this returns. An EJPEG from the load passes through to the
// caller.
void Load(TJPEGImage* jpeg, const std::vector<uint8_t>& bytes, TJPEGPixelFormat format) {
  jpeg->SetPixelFormat(format);
  jpeg->LoadFromMemory(bytes.data(), bytes.size());
}

// The canvases are 24 pixels wider and higher than the picture. Drawn at (7, 5), it leaves 17
// columns to the right and 19 rows below. The two offsets differ, so swapped coordinates show up
// as marks outside.
const int kLeft = 7, kTop = 5, kMargin = 12;

// ---------------------------------------------------------------------------

struct Picture {
  const char* what;
  std::string jpeg;
  std::string reference;  // djpeg -dct float, same smoothing
};

// The splash, and a small progressive grey picture whose odd width leaves
// padding at each row's end; cut short in its second scan, it lacks the
// higher frequencies, which block smoothing guesses.
std::vector<Picture> Pictures() {
  return {{"splash", Source("splash.jpg"), Made("splash.ppm")},
          {"grey, progressive", Made("grey.jpg"), Made("grey.pgm")},
          {"grey, progressive, cut short", Made("grey-cut.jpg"), Made("grey-cut.pgm")}};
}

TEST(JpegDecode, TwentyFourBitPictureIsTheReferenceDecodeAtItsPlace) {
  for (const Picture& picture : Pictures()) {
    SCOPED_TRACE(picture.what);
    const RgbPicture reference = ReadPnm(picture.reference);
    // Stops here when the reference could not be read; otherwise the comparison would run over no
    // pixels and find no difference.
    ASSERT_GT(reference.width, 0);
    TJPEGImage jpeg;
    Load(&jpeg, ReadBytes(picture.jpeg), jf24Bit);
    ASSERT_EQ(jpeg.Width(), reference.width);
    ASSERT_EQ(jpeg.Height(), reference.height);

    Canvas canvas(reference.width + 2 * kMargin, reference.height + 2 * kMargin, kBackground);
    // Has to come before the section is examined, because the bitmap does not exist until the
    // first draw has decoded it.
    jpeg.Draw(canvas.dc(), kLeft, kTop);

    const DIBSECTION section = SectionOf(jpeg.Bitmap());
    EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(section.dsBm.bmWidth, reference.width);
    EXPECT_EQ(section.dsBm.bmHeight, reference.height);
    EXPECT_EQ(jpeg.Palette(), nullptr);

    // The reference runs the same C float IDCT, but another compiler may
    // round a unit differently.
    EXPECT_LE(WorstDifference(canvas, kLeft, kTop, reference), 1);
    EXPECT_EQ(MarksOutside(canvas, kLeft, kTop, reference.width, reference.height), 0);
  }
}

// Works from the picture outwards: the palette must match the bitmap's table, the canvas must show
// the table's colour for each index, and the dithering must keep local averages. The exact
// comparison with djpeg's indices comes last because it depends on the host having decoded
// identical pixels.
TEST(JpegDecode, EightBitPictureIsTheQuantisersMapAndIndices) {
  const RgbPicture truth = ReadPnm(Made("splash.ppm"));
  const IndexedPicture djpeg = ReadBmp8(Made("splash-236.bmp"));
  ASSERT_GT(truth.width, 0);
  ASSERT_GT(djpeg.width, 0);
  const std::vector<uint8_t> bytes = ReadBytes(Source("splash.jpg"));
  TJPEGImage jpeg;
  Load(&jpeg, bytes, jf8Bit);
  Canvas canvas(truth.width + 2 * kMargin, truth.height + 2 * kMargin, kBackground);
  HGDIOBJ palette_before = GetCurrentObject(canvas.dc(), OBJ_PAL);
  jpeg.Draw(canvas.dc(), kLeft, kTop);
  // Left selected, our palette could not be deleted with the picture.
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PAL), palette_before);

  const IndexedPicture ours = DecodedIndices(jpeg);
  ASSERT_EQ(ours.width, truth.width);
  ASSERT_EQ(ours.height, truth.height);

  // The palette realised on drawing is the quantiser's map; the bitmap's
  // table starts with it (Wine widens an 8-bit table to 256 entries).
  ASSERT_NE(jpeg.Palette(), nullptr);
  PALETTEENTRY entries[256];
  // The call returns how many entries it copied, so this is the size of the quantiser's map; 0
  // would mean that it failed.
  const int colours = static_cast<int>(GetPaletteEntries(jpeg.Palette(), 0, 256, entries));
  EXPECT_GT(colours, 0);
  EXPECT_LE(colours, 236);
  // Fatal, because the loop below indexes the table up to this count.
  ASSERT_GE(static_cast<int>(ours.table.size()), colours);
  for (int i = 0; i < colours; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue}), FromQuad(ours.table[i]));
  }

  int out_of_map = 0, drawn_wrong = 0;
  std::set<Rgb> drawn;
  for (int y = 0; y < truth.height; ++y)
    for (int x = 0; x < truth.width; ++x) {
      const int index = ours.At(x, y);
      // The table can be longer than the map, so an index past the map could still find an entry
      // there. Such pixels are counted apart instead of being compared with a meaningless colour.
      if (index >= colours) {
        ++out_of_map;
        continue;
      }
      const Rgb shown = canvas.At(kLeft + x, kTop + y);
      drawn.insert(shown);
      if (!(shown == FromQuad(ours.table[index]))) ++drawn_wrong;
    }
  EXPECT_EQ(out_of_map, 0);
  EXPECT_EQ(drawn_wrong, 0);
  EXPECT_LE(drawn.size(), 236u);
  EXPECT_EQ(MarksOutside(canvas, kLeft, kTop, truth.width, truth.height), 0);

  // Error diffusion keeps the colour of every small area: averaged over
  // blocks of 4 x 4 the dithered picture stays close to the true one.
  const int kBlock = 4;
  double block_error = 0;
  int blocks = 0;
  // Only whole blocks count: 307 x 207 gives 76 x 51 = 3876 blocks, and the last three columns and
  // rows are left out.
  for (int by = 0; by + kBlock <= truth.height; by += kBlock)
    for (int bx = 0; bx + kBlock <= truth.width; bx += kBlock, ++blocks) {
      // Sums of 16 samples a channel, at most 4080. The difference is taken between the sums, so
      // errors of opposite sign inside a block cancel, as they should in good dithering.
      int shown[3] = {}, want[3] = {};
      for (int y = by; y < by + kBlock; ++y)
        for (int x = bx; x < bx + kBlock; ++x) {
          const Rgb s = canvas.At(kLeft + x, kTop + y), &t = truth.At(x, y);
          shown[0] += s.r, shown[1] += s.g, shown[2] += s.b;
          want[0] += t.r, want[1] += t.g, want[2] += t.b;
        }
      // Sums that differ by 32 over the 16 pixels add 2 levels to the error.
      for (int c = 0; c < 3; ++c) block_error += std::abs(shown[c] - want[c]) / double(kBlock * kBlock);
    }
  // Each block added three channel errors, so this gives the mean error a channel in levels of 0
  // to 255.
  block_error /= 3.0 * blocks;
  EXPECT_LT(block_error, 1.1) << "undithered, this picture gives 1.4";

  // The quantiser works on the decoded pixels with integers only: when they
  // are exactly the host's, so must be the colours it picks and every index.
  TJPEGImage full;
  Load(&full, bytes, jf24Bit);
  Canvas plain(truth.width, truth.height, kBackground);
  full.Draw(plain.dc(), 0, 0);
  bool same_pixels = true;
  for (int y = 0; y < truth.height && same_pixels; ++y)
    for (int x = 0; x < truth.width && same_pixels; ++x) same_pixels = plain.At(x, y) == truth.At(x, y);
  // One pixel that is off by a unit can change the chosen colours, and error diffusion carries it
  // on to later pixels. The test then ends without a failure, with the checks above still in
  // force.
  if (!same_pixels) {
    std::printf("The decode differs from the host's by rounding: its quantising is not compared.\n");
    return;
  }
  int entries_differ = 0, indices_differ = 0;
  // Each comparison adds 1 when it fails, so the result says how many entries differ, not just
  // that some do.
  for (int i = 0; i < colours; ++i) entries_differ += !(FromQuad(ours.table[i]) == FromQuad(djpeg.table[i]));
  for (int y = 0; y < truth.height; ++y)
    for (int x = 0; x < truth.width; ++x) indices_differ += ours.At(x, y) != djpeg.At(x, y);
  EXPECT_EQ(entries_differ, 0);
  EXPECT_EQ(indices_differ, 0);
}

TEST(JpegDecode, FirstDrawDecodesAndLaterDrawsBlitTheKeptPicture) {
  const std::vector<uint8_t> bytes = ReadBytes(Source("splash.jpg"));
  for (TJPEGPixelFormat format : {jf24Bit, jf8Bit}) {
    SCOPED_TRACE(format == jf24Bit ? "24 bits" : "8 bits");
    TJPEGImage jpeg;
    Load(&jpeg, bytes, format);
    EXPECT_EQ(jpeg.Bitmap(), nullptr) << "decoded before the first draw";
    // Width and height are known as soon as the bytes are loaded, so the canvas can be sized while
    // there is still no bitmap.
    Canvas first(jpeg.Width(), jpeg.Height(), kBackground);
    jpeg.Draw(first.dc(), 0, 0);
    const HBITMAP decoded = jpeg.Bitmap();
    ASSERT_NE(decoded, nullptr);

    // Paint the kept picture's top left pixel: a second decode would undo it.
    const DIBSECTION section = SectionOf(decoded);
    const int bytes_per_pixel = section.dsBm.bmBitsPixel / 8;
    // A bottom-up section keeps its top row last. At 24 bits, 307 pixels take 921 bytes, padded to
    // 924, so with 207 rows the top row starts at 924 * 206 = 190344. A top-down section starts
    // with it.
    auto* top_row = static_cast<uint8_t*>(section.dsBm.bmBits) +
                    (section.dsBmih.biHeight > 0 ? static_cast<size_t>(section.dsBm.bmWidthBytes) *
                                                       (section.dsBm.bmHeight - 1)
                                                 : 0);
    Rgb expected;
    if (format == jf24Bit) {
      // Flipping the high bit moves blue by exactly 128, so the pixel is sure to change. The bytes
      // are stored blue, green, red, which is why they are read backwards for the expected colour.
      top_row[0] ^= 0x80;
      expected = {top_row[2], top_row[1], top_row[0]};
    } else {
      const IndexedPicture table = DecodedIndices(jpeg);
      // Takes the next index and wraps at the palette's size, so it stays inside the map: with 236
      // colours, 235 becomes 0. Given a null buffer, GetPaletteEntries just returns the count.
      top_row[0] = static_cast<uint8_t>((top_row[0] + 1) % GetPaletteEntries(jpeg.Palette(), 0, 256, nullptr));
      expected = FromQuad(table.table[top_row[0]]);
    }
    // Two neighbouring palette entries could hold the same colour. The second draw would then look
    // right even after a fresh decode, so the test must not go on.
    ASSERT_FALSE(expected == first.At(0, 0));
    EXPECT_EQ(bytes_per_pixel, format == jf24Bit ? 3 : 1);

    Canvas second(jpeg.Width() + 4, jpeg.Height() + 4, kBackground);
    jpeg.Draw(second.dc(), 2, 3);
    EXPECT_EQ(jpeg.Bitmap(), decoded);
    EXPECT_EQ(second.At(2, 3), expected);
    // The far corner was not painted over, so it must match the first draw. This also shows that
    // the whole picture moved to (2, 3).
    EXPECT_EQ(second.At(2 + jpeg.Width() - 1, 3 + jpeg.Height() - 1),
              first.At(jpeg.Width() - 1, jpeg.Height() - 1));
  }
}

TEST(JpegPixelFormat, FollowsTheScreenAndAChangeDiscardsThePicture) {
  HDC screen = GetDC(nullptr);
  // Depth is bits a pixel times planes: 32 x 1 selects jf24Bit, 8 x 1 selects jf8Bit.
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  TJPEGImage jpeg;
  EXPECT_EQ(jpeg.PixelFormat(), bits <= 8 ? jf8Bit : jf24Bit);
  EXPECT_EQ(TJPEGImage::DefaultPixelFormat(), jpeg.PixelFormat());

  Load(&jpeg, ReadBytes(Source("splash.jpg")), jf24Bit);
  Canvas canvas(jpeg.Width(), jpeg.Height(), kBackground);
  jpeg.Draw(canvas.dc(), 0, 0);
  const HBITMAP decoded = jpeg.Bitmap();
  // Setting the format it already has must keep the decoded bitmap, handle included.
  jpeg.SetPixelFormat(jf24Bit);
  EXPECT_EQ(jpeg.Bitmap(), decoded) << "setting the same format discarded the picture";

  jpeg.SetPixelFormat(jf8Bit);
  EXPECT_EQ(jpeg.Bitmap(), nullptr);
  // Nothing is loaded again between the format change and this draw, so the image must still have
  // its compressed bytes to decode from.
  jpeg.Draw(canvas.dc(), 0, 0);
  ASSERT_NE(jpeg.Bitmap(), nullptr);
  EXPECT_EQ(SectionOf(jpeg.Bitmap()).dsBm.bmBitsPixel, 8);
  EXPECT_NE(jpeg.Palette(), nullptr);

  // Going back to 24 bits has to drop the palette along with the bitmap, since a picture of that
  // depth has none.
  jpeg.SetPixelFormat(jf24Bit);
  EXPECT_EQ(jpeg.Bitmap(), nullptr);
  EXPECT_EQ(jpeg.Palette(), nullptr);

  // New bytes discard the old picture too.
  jpeg.Draw(canvas.dc(), 0, 0);
  const std::vector<uint8_t> grey_bytes = ReadBytes(Made("grey.jpg"));
  jpeg.LoadFromMemory(grey_bytes.data(), grey_bytes.size());
  EXPECT_EQ(jpeg.Bitmap(), nullptr);
  const RgbPicture grey = ReadPnm(Made("grey.pgm"));
  // The size must already be the new picture's here, before any draw has decoded it.
  EXPECT_EQ(jpeg.Width(), grey.width);
  EXPECT_EQ(jpeg.Height(), grey.height);
  jpeg.Draw(canvas.dc(), 0, 0);
  ASSERT_NE(jpeg.Bitmap(), nullptr);
  EXPECT_EQ(SectionOf(jpeg.Bitmap()).dsBm.bmWidth, grey.width);
}

// ---------------------------------------------------------------------------
// Damaged files. Offsets come from walking the splash's own markers.

// Marker codes (the second byte after 0xFF).
const uint8_t kSOF0 = 0xC0, kSOF2 = 0xC2, kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kDQT = 0xDB;

// The offsets of the first segment with that marker up to the scan header,
// and of the scan's entropy-coded data.
size_t Segment(const std::vector<uint8_t>& jpeg, uint8_t code, bool data_after = false) {
  // Starts behind the two bytes of the start marker, which has no length field. The loop needs
  // four readable bytes for the marker and its length.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    // The length is big-endian and counts its own two bytes but not the marker. Bytes 00 11 mean
    // 17, so the next segment starts 19 bytes further on.
    const size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
    // Tested before the stop at the scan header below, so that a search for kSOS itself succeeds.
    if (marker == code) return data_after ? at + 2 + length : at;
    // Entropy-coded data follows the scan header and has no segment lengths to walk by, so
    // segments of later scans are not found.
    if (marker == kSOS) break;
    at += 2 + length;
  }
  return std::string::npos;
}
size_t ScanData(const std::vector<uint8_t>& jpeg) { return Segment(jpeg, kSOS, true); }

using Damage = std::function<void(std::vector<uint8_t>*)>;

struct DamageCase {
  const char* what;
  Damage damage;
  int code;  // libjpeg's message code
};

void Poke(std::vector<uint8_t>* jpeg, size_t at, std::initializer_list<uint8_t> bytes) {
  // Overwrites in place and keeps the file's length. A failed assertion leaves just this function;
  // the caller goes on with undamaged bytes.
  ASSERT_LE(at + bytes.size(), jpeg->size());
  std::copy(bytes.begin(), bytes.end(), jpeg->begin() + static_cast<std::ptrdiff_t>(at));
}

// Half way through the scan's entropy-coded data.
size_t MidScan(const std::vector<uint8_t>& jpeg) {
  const size_t data = ScanData(jpeg);
  // With data starting at 600 in a file of 10600 bytes, this is offset 5600.
  return data + (jpeg.size() - data) / 2;
}

// The message has to carry exactly the given libjpeg code, so a different decoding error fails
// too. Exceptions of other types are not caught here and reach the test framework.
void ExpectJpegError(const std::function<void()>& action, int code) {
  try {
    action();
    ADD_FAILURE() << "no EJPEG, expected #" << code;
  } catch (const EJPEG& e) {
    EXPECT_STREQ(e.ClassName(), "EJPEG");
    EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(code));
  }
}

TEST(JpegErrors, DamagedHeaderRaisesFromLoadAndKeepsTheOldPicture) {
  const std::vector<uint8_t> intact = ReadBytes(Source("splash.jpg"));
  const RgbPicture splash = ReadPnm(Made("splash.ppm"));
  ASSERT_GT(splash.width, 0);
  // From this offset the frame header has its length at +2, sample precision at +4, height at +5,
  // width at +7 and the component count at +9. With three components the length is 8 + 3 * 3 = 17,
  // so adding 3 to it contradicts the count. The lambdas below hold the offset by value.
  const size_t sof = Segment(intact, kSOF0);
  ASSERT_NE(sof, std::string::npos);
  const DamageCase cases[] = {
      {"no bytes", [](std::vector<uint8_t>* j) { j->clear(); }, JERR_INPUT_EMPTY},
      {"no start of image", [](std::vector<uint8_t>* j) { (*j)[1] = kEOI; }, JERR_NO_SOI},
      {"a PNG's first bytes", [](std::vector<uint8_t>* j) { Poke(j, 0, {0x89, 'P', 'N', 'G'}); }, JERR_NO_SOI},
      {"cut before the frame header", [sof](std::vector<uint8_t>* j) { j->resize(sof); }, JERR_NO_IMAGE},
      // libjpeg pads a short file with an end marker, read here as 255 components.
      {"cut inside the frame header", [sof](std::vector<uint8_t>* j) { j->resize(sof + 9); }, JERR_BAD_LENGTH},
      {"frame of no width", [sof](std::vector<uint8_t>* j) { Poke(j, sof + 7, {0, 0}); }, JERR_EMPTY_IMAGE},
      {"12-bit samples", [sof](std::vector<uint8_t>* j) { (*j)[sof + 4] = 12; }, JERR_BAD_PRECISION},
      {"frame header length wrong", [sof](std::vector<uint8_t>* j) { (*j)[sof + 3] += 3; }, JERR_BAD_LENGTH},
      {"end of image instead of a scan", [](std::vector<uint8_t>* j) {
         // Replaces the scan header's marker, so the reader has seen a frame but reaches the end
         // without a scan.
         Poke(j, Segment(*j, kSOS), {0xFF, kEOI});
       }, JERR_SOF_NO_SOS},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = intact;
    c.damage(&bytes);
    TJPEGImage jpeg;
    // The good picture is loaded but not drawn before the bad load. The draw at the end therefore
    // has to decode from the bytes loaded first, so a failed load may overwrite neither them nor
    // the size.
    Load(&jpeg, intact, jf24Bit);
    ExpectJpegError([&] { jpeg.LoadFromMemory(bytes.data(), bytes.size()); }, c.code);
    EXPECT_EQ(jpeg.Width(), splash.width);
    EXPECT_EQ(jpeg.Height(), splash.height);
    Canvas canvas(jpeg.Width(), jpeg.Height(), kBackground);
    jpeg.Draw(canvas.dc(), 0, 0);
    EXPECT_LE(WorstDifference(canvas, 0, 0, splash), 1) << "the old picture is gone";
  }
}

TEST(JpegErrors, DamagedScanRaisesFromEveryDrawAndDrawsNothing) {
  struct ScanDamage {
    const char* what;
    std::string file;
    Damage damage;
    int code;
  };
  const std::string splash = Source("splash.jpg");
  const ScanDamage cases[] = {
      // A marker in the entropy data ends the scan early, which is only a
      // warning; what the marker then says is read as the file's next part.
      {"start of image inside the scan", splash, [](std::vector<uint8_t>* j) { Poke(j, MidScan(*j), {0xFF, kSOI}); },
       JERR_SOI_DUPLICATE},
      {"frame header inside the scan", splash, [](std::vector<uint8_t>* j) { Poke(j, MidScan(*j), {0xFF, kSOF0}); },
       JERR_SOF_DUPLICATE},
      {"second scan in a one-scan file", splash,
       [](std::vector<uint8_t>* j) {
         // Both offsets and the header copy are taken before the insertion, which shifts the bytes
         // behind it. The separate copy is needed because a vector must not insert a range of its
         // own elements.
         const size_t sos = Segment(*j, kSOS), data = ScanData(*j);
         const std::vector<uint8_t> header(j->begin() + static_cast<std::ptrdiff_t>(sos),
                                           j->begin() + static_cast<std::ptrdiff_t>(data));
         j->insert(j->begin() + static_cast<std::ptrdiff_t>(MidScan(*j)), header.begin(), header.end());
       },
       JERR_EOI_EXPECTED},
      // The header reads without its tables; the scan cannot.
      {"no quantisation tables", splash,
       [](std::vector<uint8_t>* j) {
         // A file may hold several table segments. Each erase moves what follows, so the search
         // starts afresh until none is left; 2 + length removes the marker as well.
         for (size_t dqt; (dqt = Segment(*j, kDQT)) != std::string::npos;) {
           const size_t length = (*j)[dqt + 2] << 8 | (*j)[dqt + 3];
           j->erase(j->begin() + static_cast<std::ptrdiff_t>(dqt),
                    j->begin() + static_cast<std::ptrdiff_t>(dqt + 2 + length));
         }
       },
       JERR_NO_QUANT_TABLE},
      // A progressive file cut short is a warning only when the cut falls in
      // entropy data; the end-of-file filler read as a later scan's Huffman
      // table is fatal.
      {"progressive file cut in a later Huffman table", Made("grey.jpg"),
       [](std::vector<uint8_t>* j) {
         const uint8_t dht[] = {0xFF, 0xC4};
         // Segment stops at the first scan, so later tables are found by their bytes. Inside
         // entropy data an FF byte is followed by 00 or a restart marker, so FF C4 there can only
         // be a real marker.
         const auto later = std::search(j->begin() + static_cast<std::ptrdiff_t>(ScanData(*j)), j->end(),
                                        std::begin(dht), std::end(dht));
         ASSERT_NE(later, j->end()) << "no Huffman table after the first scan";
         // Six bytes remain: the marker, the length, the table's number and the first of its
         // sixteen code counts. The other counts are read from the filler and add up to more than
         // a table can hold.
         j->erase(later + 6, j->end());
       },
       JERR_BAD_HUFF_TABLE},
  };
  for (TJPEGPixelFormat format : {jf24Bit, jf8Bit}) {
    for (const ScanDamage& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (format == jf24Bit ? ", 24 bits" : ", 8 bits"));
      const std::vector<uint8_t> intact = ReadBytes(c.file);
      // Loaded before the damaged image and drawn after its failure, so an error that spoils state
      // shared between images would show here.
      TJPEGImage whole;
      Load(&whole, intact, format);
      std::vector<uint8_t> bytes = intact;
      c.damage(&bytes);
      TJPEGImage jpeg;
      Load(&jpeg, bytes, format);
      // The damage lies behind the frame header or in tables needed just for decoding, so the load
      // succeeds and reports the right size.
      EXPECT_EQ(jpeg.Width(), whole.Width());
      EXPECT_EQ(jpeg.Height(), whole.Height());
      Canvas canvas(jpeg.Width(), jpeg.Height(), kBackground);
      // The error is raised once; later paints draw nothing and raise
      // nothing, or every repaint would show the error box again.
      ExpectJpegError([&] { jpeg.Draw(canvas.dc(), 0, 0); }, c.code);
      EXPECT_NO_THROW(jpeg.Draw(canvas.dc(), 0, 0));
      EXPECT_EQ(jpeg.Bitmap(), nullptr);
      EXPECT_EQ(jpeg.Palette(), nullptr);
      // Must be checked before the intact picture is drawn, as that goes onto the same canvas.
      EXPECT_EQ(Marks(canvas), 0) << "drew a part of the picture";
      // Nothing of the failure stays behind.
      EXPECT_NO_THROW(whole.Draw(canvas.dc(), 0, 0));
      EXPECT_NE(whole.Bitmap(), nullptr);
    }
  }
}

TEST(JpegErrors, ScanCutShortDrawsWhatArrived) {
  const std::vector<uint8_t> intact = ReadBytes(Source("splash.jpg"));
  const RgbPicture reference = ReadPnm(Made("splash.ppm"));
  ASSERT_GT(reference.width, 0);
  // Keeps the headers and the first half of the entropy data, without an end marker. libjpeg
  // treats such an early end as a warning, so the draw below must not throw.
  std::vector<uint8_t> cut(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(MidScan(intact)));
  TJPEGImage jpeg;
  Load(&jpeg, cut, jf24Bit);
  Canvas canvas(jpeg.Width(), jpeg.Height(), kBackground);
  ASSERT_NO_THROW(jpeg.Draw(canvas.dc(), 0, 0));
  // The first row of blocks is complete; the last one is libjpeg's grey fill.
  EXPECT_LE(WorstDifference(canvas, 0, 0, reference, 16), 1);
  EXPECT_LE(Distance(canvas.At(reference.width / 2, reference.height - 1), Rgb{128, 128, 128}), 2);
}

TEST(SplashPicture, IsABaselineColourJpegOfTheWindowsSize) {
  const std::vector<uint8_t> bytes = ReadBytes(Source("splash.jpg"));
  EXPECT_LT(bytes.size(), 40u * 1024);
  const size_t sof = Segment(bytes, kSOF0);
  ASSERT_NE(sof, std::string::npos) << "no baseline frame header";
  // A progressive file would carry this frame marker instead.
  EXPECT_EQ(Segment(bytes, kSOF2), std::string::npos);
  EXPECT_EQ(bytes[sof + 4], 8);
  // Height and width are big-endian, high byte first: 307 is stored as 01 33, which is 256 + 51.
  EXPECT_EQ(bytes[sof + 5] << 8 | bytes[sof + 6], 207);
  EXPECT_EQ(bytes[sof + 7] << 8 | bytes[sof + 8], 307);
  EXPECT_EQ(bytes[sof + 9], 3);
}

// ---------------------------------------------------------------------------
// The icon, against its own file.

struct IconFile {
  bool transparent[32][32];  // top row first
  Rgb colour[32][32];
};

// The standard 16-colour palette.
const Rgb kVga[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                      {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                      {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                      {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

bool ReadIcon(const std::string& path, IconFile* icon) {
  const std::vector<uint8_t> f = ReadBytes(path);
  auto u16 = [&](size_t at) { return f[at] | f[at + 1] << 8; };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
  // The file header takes 6 bytes and its one directory entry 16, so the bitmap starts at 22. The
  // palette follows at 62, the colour rows of 16 bytes at 126 and the mask rows of 4 bytes at 638,
  // which makes 766 bytes in total.
  const size_t bmp = 22, palette = bmp + 40, xor_bits = palette + 64, and_bits = xor_bits + 32 * 16;
  EXPECT_EQ(f.size(), and_bits + 32 * 4);
  // The expectation above does not stop the function, so this return keeps the fixed offsets below
  // inside the buffer.
  if (f.size() != and_bits + 32 * 4) return false;
  EXPECT_EQ(u16(2), 1) << "not an icon";
  EXPECT_EQ(u16(4), 1) << "images in the file";
  EXPECT_EQ(f[6], 32);
  EXPECT_EQ(f[7], 32);
  EXPECT_EQ(f[8], 16) << "colours in the directory";
  EXPECT_EQ(u16(12), 4) << "bits a pixel in the directory";
  EXPECT_EQ(u32(18), bmp);
  EXPECT_EQ(u32(bmp), 40u);
  EXPECT_EQ(u32(bmp + 4), 32u);
  // An icon's bitmap header gives twice the image's height, because the colour rows and the mask
  // rows are counted together.
  EXPECT_EQ(u32(bmp + 8), 64u) << "colour image and mask";
  EXPECT_EQ(u16(bmp + 14), 4);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ((Rgb{f[palette + 4 * i + 2], f[palette + 4 * i + 1], f[palette + 4 * i]}), kVga[i]) << i;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Both parts are stored bottom-up, so the top row of the result comes from stored row 31.
      const int row = 31 - y;
      // One byte holds two pixels, the left one in the high four bits. Pixel 5 is in byte 2, in
      // the low four bits.
      const uint8_t pair = f[xor_bits + 16 * row + x / 2];
      icon->colour[y][x] = kVga[x % 2 ? pair & 15 : pair >> 4];
      // The mask has one bit a pixel, leftmost highest; a set bit lets the background through.
      // Pixel 10 is in byte 1, shifted down by 5.
      icon->transparent[y][x] = f[and_bits + 4 * row + x / 8] >> (7 - x % 8) & 1;
    }
  // Turns any failed expectation above into a false result, so the caller's ASSERT_TRUE stops the
  // test. A failure recorded earlier in the same test counts as well.
  return !testing::Test::HasFailure();
}

TEST(Icon, DrawsTheResourcesImageThroughItsMask) {
  IconFile file;
  ASSERT_TRUE(ReadIcon(Source("Morvanthelic.ico"), &file));
  int clear = 0;
  for (auto& row : file.transparent)
    for (bool t : row) clear += t;
  // With no transparent pixel the comparison below would say nothing about the mask, and with too
  // many it would say little about the colours.
  EXPECT_GT(clear, 0) << "nothing transparent";
  EXPECT_LT(clear, 32 * 32 / 2) << "mostly transparent";

  TIcon icon;
  icon.LoadFromResourceName(GetModuleHandleA(nullptr), "MORVANTHELIC");
  ASSERT_NE(icon.Handle(), nullptr);
  EXPECT_EQ(icon.Width(), 32);
  EXPECT_EQ(icon.Height(), 32);

  // Larger than the icon on every side: drawn at (9, 6), it leaves 7 columns to the right and 6
  // rows below to catch stray pixels.
  Canvas canvas(48, 44, kBackground);
  const int left = 9, top = 6;
  icon.Draw(canvas.dc(), left, top);
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const Rgb expected = file.transparent[y][x] ? kBackgroundRgb : file.colour[y][x];
      if (!(canvas.At(left + x, top + y) == expected)) {
        // Describes just the first five wrong pixels, so a wholly wrong icon does not flood the
        // log; the count goes on for the check at the end.
        if (++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << canvas.At(left + x, top + y) << ", not "
                        << expected;
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(MarksOutside(canvas, left, top, 32, 32), 0);
}

TEST(Icon, MissingResourceRaises) {
  TIcon icon;
  try {
    icon.LoadFromResourceName(GetModuleHandleA(nullptr), "NO_SUCH_ICON");
    ADD_FAILURE() << "loaded";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource NO_SUCH_ICON not found");
  }
  EXPECT_EQ(icon.Handle(), nullptr);
  Canvas canvas(40, 40, kBackground);
  // Drawing an icon that holds no image must neither throw nor leave a mark, so a caller may paint
  // even after a failed load.
  icon.Draw(canvas.dc(), 4, 4);
  EXPECT_EQ(Marks(canvas), 0);
}

}  // namespace

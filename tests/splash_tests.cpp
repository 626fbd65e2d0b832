// The splash window. Through the real program: what it shows while a
// connection attempt holds the window thread, and that it is gone before
// either dialog comes. In process: a repaint that must reach the screen
// although the thread looks at no message afterwards, a picture that cannot
// be decoded, and a description laid out for another text height.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "startup/frmFlash.h"
#include "startup/unGlobal.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/Canvas.h"
#include "tests/support/Driver.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/RegistryFixture.h"

namespace {

using driver::Canvas;
using driver::Describe;
using driver::FromPixel;
using driver::Program;
using driver::Rgb;
using driver::Shot;

const char* const kTitle = "修改报纸变成杂志的问题";
const char* const kStoredCaption = "系统正在初始化，请稍候...";
const char* const kName = "澄岚软件";
const int kWidth = 306, kHeight = 206;
const unsigned kWhite = 0xFFFFFF, kMagenta = 0xFF00FF;
// Our libjpeg against the build host's djpeg, both with the float IDCT.
const int kTolerance = 2;


unsigned ButtonFace() {
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  return static_cast<unsigned>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

// djpeg's decode of the splash picture, top row first.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Picture ReadReference() {
  Picture p;
  const std::string path = std::string(PICTURES_MADE) + "/splash.ppm";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return p;
  }
  int maxval = 0;
  if (std::fscanf(f, "P6 %d %d %d", &p.width, &p.height, &maxval) != 3 || maxval != 255 || std::fgetc(f) == EOF) {
    ADD_FAILURE() << path << " is no 8-bit binary PPM";
    std::fclose(f);
    return Picture{};
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(p.width) * p.height * 3);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) ADD_FAILURE() << path << " is short";
  std::fclose(f);
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) p.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  return p;
}

// A rectangle in the window's coordinates, right and bottom excluded.
struct Box {
  int left, top, right, bottom;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// What a transparent, automatically sized label takes for its text in the
// labels' font, 宋体 of that height.
SIZE LabelExtent(const std::string& text, int fontHeight = -15) {
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return {r.right, r.bottom};
}

// How far a pixel has gone from the picture beneath towards the letters'
// colour, from 0 to 1, by the channels in which those two differ clearly.
double Coverage(Rgb seen, Rgb under, Rgb letter) {
  const int s[] = {seen.r, seen.g, seen.b}, u[] = {under.r, under.g, under.b}, l[] = {letter.r, letter.g, letter.b};
  double least = 1;
  bool any = false;
  for (int c = 0; c < 3; ++c) {
    if (std::abs(l[c] - u[c]) < 32) continue;
    any = true;
    least = std::min(least, static_cast<double>(s[c] - u[c]) / (l[c] - u[c]));
  }
  return any ? least : 0;
}

// The pixels of a box on the screen that differ from the picture beneath:
// the letters drawn over it. Smoothed letters blend their colour into the
// picture, so every such pixel lies, channel by channel, between the two.
struct Ink {
  int count = 0;
  int strong = 0;   // of them, pixels at least half the letters' colour
  int foreign = 0;  // of them, pixels that are no blend of that colour
  Box bounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
};

Ink InkIn(const Shot& s, const RECT& window, const Box& box, const Picture& ref, unsigned colour) {
  const Rgb letter = FromPixel(colour);
  auto between = [](int v, int a, int b) {
    return v >= std::min(a, b) - kTolerance && v <= std::max(a, b) + kTolerance;
  };
  Ink ink;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const Rgb seen = FromPixel(s.At(window.left + x, window.top + y)), under = ref.At(x, y);
      if (Distance(seen, under) <= kTolerance) continue;
      ++ink.count;
      if (Coverage(seen, under, letter) >= 0.5) ++ink.strong;
      if (!between(seen.r, under.r, letter.r) || !between(seen.g, under.g, letter.g) ||
          !between(seen.b, under.b, letter.b))
        ++ink.foreign;
      ink.bounds.left = std::min(ink.bounds.left, x);
      ink.bounds.top = std::min(ink.bounds.top, y);
      ink.bounds.right = std::max(ink.bounds.right, x + 1);
      ink.bounds.bottom = std::max(ink.bounds.bottom, y + 1);
    }
  }
  return ink;
}

// Pixels of the window, outside the boxes, that are not the picture's pixel
// at the same place; the first one is described.
int PictureMismatches(const Shot& s, const RECT& window, const Picture& ref, const std::vector<Box>& skip,
                      std::string* first) {
  int count = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (std::any_of(skip.begin(), skip.end(), [&](const Box& b) { return b.Contains(x, y); })) continue;
      const Rgb seen = FromPixel(s.At(window.left + x, window.top + y));
      if (Distance(seen, ref.At(x, y)) <= kTolerance) continue;
      if (count++ == 0)
        *first = "at (" + std::to_string(x) + "," + std::to_string(y) + ") " + Describe(seen) + " instead of " +
                 Describe(ref.At(x, y));
    }
  }
  return count;
}

void SaveArtifact(const Shot& s, const char* name) {
  const std::string dir = driver::ArtifactsDir();
  if (!dir.empty()) s.SaveBmp(dir + "\\" + name);
}

// ---- the real program -------------------------------------------------------

class SplashProgramTest : public ProgramFixture {};

TEST_F(SplashProgramTest, HeldConnectionShowsTheWholeSplashAsTheRepaintDrewIt) {
  const Picture ref = ReadReference();
  ASSERT_EQ(ref.width, kWidth + 1);
  ASSERT_EQ(ref.height, kHeight + 1);
  // A server that accepts and never answers: the open holds the window
  // thread, and the splash with it.
  testreg::StoreLogin("LibHang", "libuser", "libpass");
  Program p;
  HWND splash = p.WaitWindow("TFlash");
  ASSERT_NE(splash, nullptr);

  // A borderless pop-up at the primary screen's centre, without a taskbar
  // button of its own.
  const RECT r = driver::ScreenRect(splash);
  EXPECT_EQ(r.left, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2));
  EXPECT_EQ(r.top, std::max(0, (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2));
  EXPECT_EQ(r.right - r.left, kWidth);
  EXPECT_EQ(r.bottom - r.top, kHeight);
  const RECT client = driver::ClientScreenRect(splash);
  EXPECT_TRUE(EqualRect(&client, &r)) << "a frame around the client area";
  const LONG style = GetWindowLongA(splash, GWL_STYLE), exStyle = GetWindowLongA(splash, GWL_EXSTYLE);
  EXPECT_NE(style & WS_POPUP, 0);
  EXPECT_EQ(style & (WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_SYSMENU), 0);
  EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0);
  EXPECT_EQ(exStyle & WS_EX_APPWINDOW, 0);
  char caption[64] = "";
  GetWindowTextA(splash, caption, sizeof caption);
  EXPECT_STREQ(caption, kName);

  const SIZE status = LabelExtent(kConnectingText), stored = LabelExtent(kStoredCaption), name = LabelExtent(kName);
  const Box statusBox{16, 152, 16 + status.cx, 152 + status.cy};
  const Box nameBox{200, 24, 200 + name.cx, 24 + name.cy};
  const Box iconBox{264, 8, 264 + 33, 8 + 33};

  // Everything outside the two lines and the icon is the picture, pixel for
  // pixel from its top-left corner.
  Shot shot;
  std::string first;
  int mismatches = -1;
  Program::WaitFor(
      [&] {
        shot = driver::Screenshot();
        mismatches = PictureMismatches(shot, r, ref, {statusBox, nameBox, iconBox}, &first);
        return mismatches == 0;
      },
      5000);
  SaveArtifact(shot, "splash-held.bmp");
  EXPECT_EQ(mismatches, 0) << first;
  // What is on the screen came from the repaint before the open: the window
  // thread has handled no message since.
  DWORD_PTR answer = 0;
  EXPECT_EQ(SendMessageTimeoutA(splash, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &answer), 0)
      << "the window thread is not held";

  // The status line: white letters only, on one line from (16, 152), as wide
  // as the connecting message; the shorter stored caption would end sooner.
  const Ink line = InkIn(shot, r, statusBox, ref, kWhite);
  ASSERT_GT(line.count, 0) << "no status line";
  EXPECT_GT(line.strong, 20) << "no white letters";
  EXPECT_EQ(line.foreign, 0) << "pixels of another colour among the letters";
  EXPECT_LT(line.count * 2, (statusBox.right - statusBox.left) * (statusBox.bottom - statusBox.top))
      << "a background behind the letters";
  EXPECT_LE(line.bounds.left, 16 + 3);
  EXPECT_LE(line.bounds.top, 152 + 4);
  EXPECT_GE(line.bounds.right, statusBox.right - 4);
  EXPECT_GT(line.bounds.right, 16 + stored.cx + 5) << "the stored caption's width";

  // The name: magenta letters from (200, 24).
  const Ink label = InkIn(shot, r, nameBox, ref, kMagenta);
  EXPECT_GT(label.strong, 20) << "no magenta letters";
  EXPECT_EQ(label.foreign, 0) << "pixels of another colour among the letters";
  EXPECT_LE(label.bounds.left, 200 + 3);
  EXPECT_LE(label.bounds.top, 24 + 4);

  // The icon at its own size at the top-left of its area, the picture
  // showing through its transparent pixels and in the area's last row and
  // column.
  Canvas expected(33, 33);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 33; ++x) expected.Set(x, y, ref.At(iconBox.left + x, iconBox.top + y));
  HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  DrawIconEx(expected.dc(), 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
  DestroyIcon(icon);
  int iconMismatches = 0;
  std::string firstIcon;
  for (int y = 0; y < 33; ++y) {
    for (int x = 0; x < 33; ++x) {
      const Rgb seen = FromPixel(shot.At(r.left + iconBox.left + x, r.top + iconBox.top + y));
      if (Distance(seen, expected.At(x, y)) <= kTolerance) continue;
      if (iconMismatches++ == 0)
        firstIcon = "at (" + std::to_string(x) + "," + std::to_string(y) + ") " + Describe(seen) + " instead of " +
                    Describe(expected.At(x, y));
    }
  }
  EXPECT_EQ(iconMismatches, 0) << firstIcon;

  // Still held: no dialog has come.
  EXPECT_EQ(p.FindWindow("TDbPara"), nullptr);
  EXPECT_NE(p.FindWindow("TFlash"), nullptr);

  // Ending the program takes the window and its pixels away.
  p.Kill();
  EXPECT_TRUE(Program::WaitFor([] { return FindWindowA("TFlash", nullptr) == nullptr; }, 5000));
  Sleep(200);
  const Shot after = driver::Screenshot();
  std::string ignored;
  EXPECT_GT(PictureMismatches(after, r, ref, {}, &ignored), kWidth * kHeight / 2) << "the picture stayed on the screen";
}

// The visible top-level windows of the classes, in Z order, joined by '+'.
std::string VisibleOf(const std::vector<std::string>& classes) {
  struct Look {
    const std::vector<std::string>* classes;
    std::string found;
  } look{&classes, ""};
  EnumWindows(
      [](HWND h, LPARAM lp) CALLBACK -> BOOL {
        auto* l = reinterpret_cast<Look*>(lp);
        const std::string c = driver::ClassOf(h);
        if (!IsWindowVisible(h) || std::find(l->classes->begin(), l->classes->end(), c) == l->classes->end())
          return TRUE;
        l->found += (l->found.empty() ? "" : "+") + c;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&look));
  return look.found;
}

// Starts the program and watches, look by look, which of the splash, the
// dialog of that class and a message box are up, until the dialog has been
// up a while. Looks without any, and repeats, are left out. The watch runs
// on a thread of its own from before the start: starting waits until the
// program first handles messages, when the splash has long gone.
std::vector<std::string> WatchStart(const std::string& dialogClass, std::unique_ptr<Program>* program) {
  const std::vector<std::string> classes{"TFlash", dialogClass, "#32770"};
  std::vector<std::string> seen;
  std::atomic<bool> stop{false};
  std::atomic<DWORD> dialogSince{0};
  std::thread watch([&] {
    while (!stop) {
      const std::string now = VisibleOf(classes);
      if (!now.empty() && (seen.empty() || seen.back() != now)) seen.push_back(now);
      if (now.find(dialogClass) != std::string::npos && !dialogSince) dialogSince = GetTickCount();
      Sleep(1);
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& watch;
    ~Join() {
      stop = true;
      watch.join();
    }
  } join{stop, watch};
  program->reset(new Program);
  Program::WaitFor([&] { return (dialogSince && GetTickCount() - dialogSince > 500) || !(*program)->Running(); },
                   20000);
  return seen;
}

TEST_F(SplashProgramTest, SplashIsGoneBeforeEitherDialogComes) {
  const struct {
    const char* what;
    const char* alias;
    const char* dialog;
  } cases[] = {
      {"server refuses", "LibDown", "TDbPara"},
      {"connection opens", "LibODBC", "TMorvanthelicMain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testreg::StoreLogin(c.alias, "libuser", "libpass");
    std::unique_ptr<Program> p;
    const std::vector<std::string> seen = WatchStart(c.dialog, &p);
    EXPECT_EQ(seen, (std::vector<std::string>{"TFlash", c.dialog}));
    HWND dlg = p->FindWindow(c.dialog);
    ASSERT_NE(dlg, nullptr);
    PostMessageA(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(p->WaitExit(), 0);
  }
}

// ---- in process -------------------------------------------------------------

// A window whose picture's header reads and whose scan does not decode.
class TDamagedSplash : public TForm {
 public:
  using TForm::TForm;
  const char* ClassName() const override { return "TDamagedSplash"; }

 protected:
  const char* DescriptionName() const override { return "TDamagedSplash"; }
};

// The splash's description with a form font twice the height.
class TLargeFontSplash : public TForm {
 public:
  using TForm::TForm;
  const char* ClassName() const override { return "TLargeFontSplash"; }
  TImage* Image1 = nullptr;
  TLabel* lbView = nullptr;
  TLabel* Label1 = nullptr;
  TImage* Image2 = nullptr;

 protected:
  const char* DescriptionName() const override { return "TLargeFontSplash"; }
  void BindFields() override {
    Bind(Image1, "Image1");
    Bind(lbView, "lbView");
    Bind(Label1, "Label1");
    Bind(Image2, "Image2");
  }
};

class SplashInProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.reset(new TApplication);
    Application = app_.get();
    app_->SetTitle(kTitle);
    StatusText = kConnectingText;
  }
  // The application object destroys the windows it owns.
  void TearDown() override { app_.reset(); }

  std::unique_ptr<TApplication> app_;
};

TEST_F(SplashInProcessTest, RepaintReachesTheScreenThoughTheThreadThenHandlesNoMessage) {
  const Picture ref = ReadReference();
  ASSERT_GT(ref.width, 0);
  auto* flash = new TFlash(Application);
  flash->Construct();
  flash->Show();
  flash->Repaint();
  const RECT r = driver::ScreenRect(flash->Handle());
  const SIZE text = LabelExtent(kConnectingText);
  const Box statusBox{16, 152, 16 + text.cx, 152 + text.cy};
  // A look at an empty queue hands all drawing so far to the screen.
  Application->ProcessMessages();
  ASSERT_GT(InkIn(driver::Screenshot(), r, statusBox, ref, kWhite).count, 0) << "the status line is not on the screen";

  // Right after that look, as after any message the thread has just
  // handled, Wine's EndPaint keeps the drawing to itself.
  flash->lbView->SetCaption("");
  flash->Repaint();
  // Held as the open holds it; only another thread looks at the screen.
  Shot held;
  std::thread look([&] {
    Sleep(300);
    held = driver::Screenshot();
  });
  Sleep(800);
  look.join();
  SaveArtifact(held, "splash-repaint-held.bmp");
  EXPECT_EQ(InkIn(held, r, statusBox, ref, kWhite).count, 0)
      << "the screen shows the status line that the repaint removed";
}

TEST_F(SplashInProcessTest, UndecodablePictureIsReportedOnceAndTheWindowGoesOn) {
  driver::BoxWatcher boxes;
  auto* form = new TDamagedSplash(Application);
  ASSERT_NO_THROW(form->Construct()) << "its header is sound";
  form->Show();
  EXPECT_NO_THROW(form->Repaint());
  const std::vector<driver::SeenBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, kTitle);
  EXPECT_EQ(seen[0].text, "JPEG error #" + std::to_string(JERR_SOI_DUPLICATE) + ".");

  // Later paints draw the rest, without the picture and without a word.
  EXPECT_NO_THROW(form->Repaint());
  EXPECT_EQ(boxes.Seen().size(), 1u);
  const RECT r = driver::ScreenRect(form->Handle());
  const Shot s = driver::Screenshot();
  SaveArtifact(s, "splash-undecodable.bmp");
  // Nothing but the window's colour and the label's letters on it.
  Picture face;
  face.width = kWidth;
  face.height = kHeight;
  face.pixels.assign(static_cast<size_t>(kWidth) * kHeight, FromPixel(ButtonFace()));
  const SIZE name = LabelExtent(kName);
  const Box nameBox{200, 24, 200 + name.cx, 24 + name.cy};
  std::string first;
  EXPECT_EQ(PictureMismatches(s, r, face, {nameBox}, &first), 0) << first;
  const Ink label = InkIn(s, r, nameBox, face, kMagenta);
  EXPECT_GT(label.strong, 20) << "the label was not drawn";
  EXPECT_EQ(label.foreign, 0);
}

// Each place, size and label font of the splash's layout, by the form font's
// measured height over the 13 the layout was made for; the pictures keep
// their pixels, and the window's colour shows where they do not reach.
template <class Form>
void ExpectLaidOutFor(Form* f, int measured) {
  auto scaled = [measured](int v) { return MulDiv(v, measured, 13); };
  EXPECT_EQ(f->ClientWidth(), scaled(kWidth));
  EXPECT_EQ(f->ClientHeight(), scaled(kHeight));
  const struct {
    TControl* control;
    int left, top, width, height;
  } places[] = {{f->Image1, 0, 0, 307, 207}, {f->Image2, 264, 8, 33, 33}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.control->Name());
    EXPECT_EQ(p.control->Left(), scaled(p.left));
    EXPECT_EQ(p.control->Top(), scaled(p.top));
    EXPECT_EQ(p.control->Width(), scaled(p.width));
    EXPECT_EQ(p.control->Height(), scaled(p.height));
  }
  EXPECT_EQ(f->Image1->Picture()->Width(), 307);
  EXPECT_EQ(f->Image1->Picture()->Height(), 207);
  EXPECT_EQ(f->Image2->Picture()->Width(), 32);
  const struct {
    TLabel* label;
    int left, top;
  } labels[] = {{f->lbView, 16, 152}, {f->Label1, 200, 24}};
  const int fontHeight = MulDiv(-15, measured, 13);
  for (const auto& l : labels) {
    SCOPED_TRACE(l.label->Name());
    EXPECT_EQ(l.label->Font().Height, fontHeight);
    EXPECT_EQ(l.label->Left(), scaled(l.left));
    EXPECT_EQ(l.label->Top(), scaled(l.top));
    const SIZE extent = LabelExtent(l.label->Caption(), fontHeight);
    EXPECT_EQ(l.label->Width(), extent.cx);
    EXPECT_EQ(l.label->Height(), extent.cy);
  }

  f->Show();
  f->Repaint();
  const RECT r = driver::ScreenRect(f->Handle());
  EXPECT_EQ(r.right - r.left, scaled(kWidth));
  EXPECT_EQ(r.bottom - r.top, scaled(kHeight));
  const Shot s = driver::Screenshot();
  const int right = r.right - r.left - 1, bottom = r.bottom - r.top - 1;
  if (right >= 307) {
    EXPECT_EQ(s.At(r.left + right, r.top + 100), ButtonFace()) << "right of the picture";
  }
  if (bottom >= 207) {
    EXPECT_EQ(s.At(r.left + 100, r.top + bottom), ButtonFace()) << "below the picture";
  }
  if (right < 307 && bottom < 207) {
    EXPECT_NE(s.At(r.left + right, r.top + bottom), ButtonFace()) << "the picture's corner";
  }
}

TEST_F(SplashInProcessTest, LayoutFollowsWhatTheFormFontMeasures) {
  {
    SCOPED_TRACE("the splash itself");
    auto* flash = new TFlash(Application);
    flash->Construct();
    // MS Sans Serif at 11 pixels measures 13 on the operators' Windows, and
    // so it must here, or every test of the splash checks another layout.
    const int measured = flash->Font().TextHeight();
    EXPECT_EQ(measured, 13);
    EXPECT_EQ(flash->lbView->Caption(), kConnectingText);
    ExpectLaidOutFor(flash, measured);
    delete flash;
  }
  {
    SCOPED_TRACE("a form font twice as high");
    auto* large = new TLargeFontSplash(Application);
    large->Construct();
    const int measured = large->Font().TextHeight();
    EXPECT_GT(measured, 13);
    ExpectLaidOutFor(large, measured);
    delete large;
  }
}

}  // namespace

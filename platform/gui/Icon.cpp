#include "platform/gui/Icon.h"

#include <cstdint>

void TIcon::LoadFromResourceName(HINSTANCE instance, const char* name) {
  // Asking for 32 x 32 picks that image of the group and keeps its mask;
  // LoadIcon would take the system's icon size instead.
  auto* icon = static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, kSize, kSize, LR_DEFAULTCOLOR));
  if (!icon) {
    if (IS_INTRESOURCE(name))
      throw EResNotFound(Format("Resource #%u not found", static_cast<unsigned>(reinterpret_cast<uintptr_t>(name))));
    throw EResNotFound(Format("Resource %s not found", name));
  }
  icon_.reset(icon);
}

void TIcon::Draw(HDC dc, int x, int y) {
  if (icon_) DrawIconEx(dc, x, y, icon_.get(), kSize, kSize, 0, nullptr, DI_NORMAL);
}

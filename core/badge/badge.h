#pragma once
// The attention images: the count badge of the taskbar button and the red dot of the tray icon.

#include <cstdint>

#include "core/platform/platform.h"

namespace remdex {

// 32×32: a red disc with a gold rim and the count in cream ("9+" from 10 on).
RgbaImage draw_badge(std::int64_t count);

// Puts the red dot near the top-right corner of the image, cutting a transparent ring
// around it out of the picture underneath. Images smaller than 1×1 are left alone.
void draw_dot(RgbaImage& image);

}  // namespace remdex

// The screen as RGB: Video::renderRgb and Video::rgbOfRegisterValue live in
// screen_render.cpp; this header names the picture's size.
#pragma once

#include "platform/video/video.h"

namespace pcbox {

inline constexpr int kRenderWidth = Video::kScreenWidth;
inline constexpr int kRenderHeight = Video::kScreenHeight;

}  // namespace pcbox

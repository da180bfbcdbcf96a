#pragma once
extern "C" {
#include <libavutil/frame.h>
}

#include <vector>

namespace kestrivo {

// A decoded frame's samples as interleaved floats at full scale 1.0, from whichever sample format the
// codec gives (8-bit unsigned, 16/32/64-bit signed, float or double; packed or planar). False for a
// format that is none of these.
bool frame_as_interleaved_float(const AVFrame& frame, std::vector<float>& out);

}  // namespace kestrivo

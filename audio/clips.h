// The sounds the program carries inside itself, as complete RIFF WAVE files:
// constant data that is never modified or freed. The build writes their
// definitions with tools/gen_clips.cpp (cmake/Clips.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vmkt {

using Clip = std::span<const std::uint8_t>;

// The three ring sounds of the action selector: PCM mono 22050 Hz unsigned
// 8-bit.
extern const Clip 铃声0; // "Vemko叫": a bright two-tone call, 22096 bytes
extern const Clip 铃声1; // "布谷鸟": a cuckoo's falling two-note call, 22116 bytes
extern const Clip 铃声2; // "风铃响": soft wind chimes, 37090 bytes

// The buttons' click, played by the sound outputs' click(): a soft tick of
// 58 ms, PCM stereo 22050 Hz signed 16-bit, 5160 bytes.
extern const Clip 点击声;

} // namespace vmkt

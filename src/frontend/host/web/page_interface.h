#pragma once
// What the page's script and the program agree on besides the calls
// themselves: the files the page puts in the program's memory before it
// starts. page_interface_js.cpp prints these, with the key table and the
// PC's character set, as the page's interface.js at build time, so the
// page has no copy of its own.
namespace qor::page {

// The game's current folder: the demo world and its tune, a world from a
// link, the files the player opens or drops.
inline constexpr const char* kFolder = "/qor";
// The PC's 8 x 14 font, unpacked from console-data's files.
inline constexpr const char* kFontFolder = "/qor-fonts";
inline constexpr const char* kFontFiles[] = {"cp865-8x14.psf", "cp850-8x14.psf"};
// The recording of the run, written as it goes (the page's download).
inline constexpr const char* kRecording = "/qor-run.rec";
// A recording from a #replay= link, which the page hands on as --replay.
inline constexpr const char* kReplay = "/qor-replay.rec";
// The largest world file the page takes (a world is about 11 KB).
inline constexpr int kMaxWorldBytes = 65536;

}  // namespace qor::page

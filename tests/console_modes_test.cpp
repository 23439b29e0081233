// SPDX-License-Identifier: MIT
// Which listed mode the console sets for each picture, where the picture goes
// in it, and the monitor's name from its EDID.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "drivers/screen/edid.h"
#include "drivers/kms/mode_choice.h"
#include "graphics/modes.h"

namespace zirlep3::kms {
using screen::MonitorIdentity;
using screen::read_edid;

namespace {

// What QEMU's bochs-display lists preferring 1280 x 800, in its order.
const std::vector<ListedMode> kBochs = {
    {1280, 800, 75000, true}, {1920, 1080, 60000, false}, {1920, 1080, 50000, false}, {1600, 1200, 60000, false},
    {1680, 1050, 60000, false}, {1400, 1050, 60000, false}, {1280, 1024, 60000, false}, {1440, 900, 60000, false},
    {1280, 960, 60000, false}, {1360, 768, 60000, false}, {1280, 768, 60000, false}, {1024, 768, 60000, false},
    {800, 600, 60000, false}, {640, 480, 60000, false}, {640, 480, 60000, false}};

// A monitor that lists 640 x 350 and 640 x 480 at two rates, 60 Hz last.
const std::vector<ListedMode> kOld = {
    {1024, 768, 70000, false}, {640, 480, 75000, false}, {640, 480, 60000, true}, {640, 350, 70000, false}};

const std::uint16_t kEgaAspect = aspect_for_4_3(640, 350);

TEST(ConsoleModes, EachPictureGetsItsMode) {
  const struct {
    const char* name;
    const std::vector<ListedMode>* modes;
    int width, height, aspect;
    int index;
  } cases[] = {
      {"VGA: the listed 640x480", &kBochs, 640, 480, 10000, 13},
      {"VGA: 60 Hz before an earlier 75 Hz", &kOld, 640, 480, 10000, 2},
      {"EGA: 640x350 where it is listed", &kOld, 640, 350, kEgaAspect, 3},
      {"EGA: else 640x480, its rows stretched", &kBochs, 640, 350, kEgaAspect, 13},
      {"a listed size", &kBochs, 800, 600, 10000, 12},
      {"a size not listed: the preferred mode", &kBochs, 300, 200, 10000, 0},
      {"a size not listed: the preferred one, wherever it is listed", &kOld, 300, 200, 10000, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mode_for_picture(*c.modes, c.width, c.height, c.aspect), c.index) << c.name;
}

TEST(ConsoleModes, AModeAskedForIsFoundByItsSizeAndRate) {
  EXPECT_EQ(find_mode(kOld, {640, 480, 0}), 1);   // any rate: the first listed
  EXPECT_EQ(find_mode(kOld, {640, 480, 60000}), 2);
  EXPECT_EQ(find_mode(kOld, {640, 480, 85000}), -1);
  EXPECT_EQ(find_mode(kBochs, {640, 350, 0}), -1);
  // A monitor listing 3840 x 2160 at 60.00 and 59.94 Hz, and 640 x 480 at 59.94 alone.
  const std::vector<ListedMode> uhd = {
      {3840, 2160, 60000, true}, {3840, 2160, 59940, false}, {640, 480, 59940, false}};
  EXPECT_EQ(find_mode(uhd, {3840, 2160, 59940}), 1);
  EXPECT_EQ(find_mode(uhd, {3840, 2160, 60000}), 0);
  EXPECT_EQ(find_mode(uhd, {3840, 2160, 59900}), -1);
  EXPECT_EQ(find_mode(uhd, {640, 480, 60000}), 2);  // a whole rate takes the nearest hertz
  EXPECT_EQ(find_mode(uhd, {640, 480, 59940}), 2);
  EXPECT_EQ(mode_names(uhd), "3840x2160@60, 3840x2160@59.94, 640x480@59.94");
  // The default picture takes the 60 Hz of its size whatever its decimals.
  EXPECT_EQ(mode_for_picture({{640, 480, 75000, false}, {640, 480, 59940, false}}, 640, 480, 10000), 1);
  EXPECT_EQ(preferred_mode(kOld), 2);
  EXPECT_EQ(preferred_mode(kBochs), 0);
  EXPECT_EQ(preferred_mode({}), -1);
  EXPECT_EQ(mode_names(kOld), "1024x768@70, 640x480@75, 640x480@60, 640x350@70");
  EXPECT_EQ(mode_names({{640, 480, 60000, false}, {640, 480, 60000, false}}), "640x480@60");
}

TEST(ConsoleModes, ARateIsWholeOrHasTwoDecimals) {
  EXPECT_EQ(screen::refresh_text(60000), "60");
  EXPECT_EQ(screen::refresh_text(59940), "59.94");
  EXPECT_EQ(screen::refresh_text(60004), "60");     // 1024 x 768's 65 MHz over 1344 x 806
  EXPECT_EQ(screen::refresh_text(60317), "60.32");  // 800 x 600's 40 MHz over 1056 x 628
  EXPECT_EQ(screen::refresh_text(59995), "60");
  EXPECT_EQ(screen::refresh_text(75030), "75.03");
  EXPECT_EQ(screen::refresh_text(144000), "144");
}

TEST(ConsoleModes, ThePictureIsPlacedAsOnTheDesktopUnlessTheModeIsItsOwn) {
  using screen::Rect;
  // Its own mode: all of it, the monitor gives it its shape.
  EXPECT_EQ(place_picture(640, 350, kEgaAspect, {640, 350}), (Rect{0, 0, 640, 350}));
  // 640x350 on 640x480: stretched to 4:3 at scale 1.
  EXPECT_EQ(place_picture(640, 350, kEgaAspect, {640, 480}), (Rect{0, 0, 640, 480}));
  // A small picture at the largest whole scale, centred.
  EXPECT_EQ(place_picture(300, 200, 10000, {1280, 800}), (Rect{40, 0, 1200, 800}));
  EXPECT_EQ(place_picture(640, 480, 10000, {1280, 800}), (Rect{320, 160, 640, 480}));
  // Larger than the mode: shrunk in its shape.
  EXPECT_EQ(place_picture(2560, 1600, 10000, {1280, 800}), (Rect{0, 0, 1280, 800}));
}

// An EDID base block with the given manufacturer code, name descriptor and a right checksum.
std::array<std::uint8_t, 128> edid(const char maker[3], const char* name) {
  std::array<std::uint8_t, 128> block{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  const unsigned code = (maker[0] - 'A' + 1u) << 10 | (maker[1] - 'A' + 1u) << 5 | (maker[2] - 'A' + 1u);
  block[8] = static_cast<std::uint8_t>(code >> 8);
  block[9] = static_cast<std::uint8_t>(code);
  if (name) {
    // The third descriptor; the first two are timings, left zero but for a non-zero clock.
    block[54] = 1;
    std::uint8_t* d = &block[90];
    d[3] = 0xfc;
    std::size_t i = 0;
    for (; name[i] && i < 13; ++i) d[5 + i] = static_cast<std::uint8_t>(name[i]);
    if (i < 13) d[5 + i++] = '\n';
    for (; i < 13; ++i) d[5 + i] = ' ';
  }
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  block[127] = static_cast<std::uint8_t>(0x100 - sum);
  return block;
}

TEST(ConsoleEdid, TheMonitorSaysItsMakerAndName) {
  auto qemu = edid("RHT", "QEMU Monitor");
  MonitorIdentity id = read_edid(qemu.data(), qemu.size());
  EXPECT_TRUE(id.valid);
  EXPECT_EQ(id.maker, "RHT");
  EXPECT_EQ(id.name, "QEMU Monitor");

  auto full = edid("DEL", "ABCDEFGHIJKLM");  // 13 characters, no line feed
  EXPECT_EQ(read_edid(full.data(), full.size()).name, "ABCDEFGHIJKLM");

  auto nameless = edid("SAM", nullptr);
  id = read_edid(nameless.data(), nameless.size());
  EXPECT_TRUE(id.valid);
  EXPECT_EQ(id.name, "");

  auto broken = qemu;
  broken[100] ^= 1;  // the checksum no longer adds up
  EXPECT_FALSE(read_edid(broken.data(), broken.size()).valid);
  EXPECT_FALSE(read_edid(qemu.data(), 100).valid);
  EXPECT_FALSE(read_edid(nullptr, 0).valid);
}

}  // namespace
}  // namespace zirlep3::kms

// SPDX-License-Identifier: MIT
// The image file: what is written decodes to the surface, carries the mode's
// pixel shape, and a write that fails leaves nothing behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "graphics/device.h"
#include "graphics/modes.h"
#include "graphics/palette.h"
#include "drivers/png/png_driver.h"
#include "pattern/test_pattern.h"
#include "run/run_sequence.h"
#include "support/picture.h"

namespace zirlep3 {
namespace {

namespace fs = std::filesystem;

// The 16 colours as the file must carry them, written out here rather than
// taken from the code's own table, so a changed entry there shows.
constexpr Rgb kFileColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// A picture that uses every colour and differs in every row and column, so a
// swapped nibble or a shifted row shows.
Surface sample(int width, int height) {
  Surface s(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) s.row(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 3 + x * y) % 16);
  return s;
}

// A fresh, empty folder for one test.
fs::path fresh_folder(const std::string& name) {
  const fs::path dir = fs::path(testing::output_path("png")) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Temporary files are named ".NAME.XXXXXX"; none may be left over.
std::vector<std::string> hidden_entries(const fs::path& dir) {
  std::vector<std::string> hidden;
  for (const std::string& n : entries(dir))
    if (!n.empty() && n[0] == '.') hidden.push_back(n);
  return hidden;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PngHeader {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<Rgb> palette;
  bool has_phys = false;
  png_uint_32 phys_x = 0, phys_y = 0;
  int phys_unit = -1;
};

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool read_header(png_structp png, png_infop info, std::FILE* in, PngHeader* h, png_colorp* palette, int* count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, in);
  png_read_info(png, info);
  png_get_IHDR(png, info, &h->width, &h->height, &h->bit_depth, &h->color_type, nullptr, nullptr, nullptr);
  if (!png_get_PLTE(png, info, palette, count)) *count = 0;
  h->has_phys = png_get_pHYs(png, info, &h->phys_x, &h->phys_y, &h->phys_unit) != 0;
  return true;
}

std::optional<PngHeader> header_of(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  PngHeader h;
  png_colorp palette = nullptr;
  int count = 0;
  const bool ok = info && read_header(png, info, in, &h, &palette, &count);
  if (ok)
    for (int i = 0; i < count; ++i) h.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  if (!ok) return std::nullopt;
  return h;
}

TEST(PngRoundTrip, DecodingGivesBackTheSurfaceExactly) {
  // Odd widths leave half a byte at the end of each row.
  const fs::path dir = fresh_folder("round_trip");
  for (int width : {1, 2, 3, 13, 14, 37})
    for (int height : {1, 9}) {
      const std::string name = std::to_string(width) + "x" + std::to_string(height);
      SCOPED_TRACE(name);
      const Surface s = sample(width, height);
      const std::string path = (dir / (name + ".png")).string();
      ASSERT_EQ(png::write_png_file(path, s, {}), "");
      const std::optional<Surface> back = testing::read_indexed_png(path);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->width, width);
      EXPECT_EQ(back->height, height);
      EXPECT_EQ(back->pixels, s.pixels);

      const std::optional<PngHeader> h = header_of(path);
      ASSERT_TRUE(h.has_value());
      EXPECT_EQ(h->color_type, PNG_COLOR_TYPE_PALETTE);
      EXPECT_EQ(h->bit_depth, 4);
      ASSERT_EQ(h->palette.size(), std::size(kFileColours));
      for (std::size_t i = 0; i < std::size(kFileColours); ++i) {
        EXPECT_EQ(h->palette[i].r, kFileColours[i].r) << "colour " << i;
        EXPECT_EQ(h->palette[i].g, kFileColours[i].g) << "colour " << i;
        EXPECT_EQ(h->palette[i].b, kFileColours[i].b) << "colour " << i;
      }
    }
  EXPECT_TRUE(hidden_entries(dir).empty());
}

TEST(PngDriverFile, TheImageCarriesThePicturesPixelsAndTheModesPixelShape) {
  struct Case {
    std::int16_t mode;
    png_uint_32 across, down;  // pixels per unit
  };
  // A 640 x 350 pixel is 10000 / 7291 times as tall as it is wide, so there
  // are that many fewer of them in a unit down than across.
  const Case cases[] = {{2, 10000, 10000}, {1, 10000, 7291}, {0, 10000, 4166}};
  const fs::path dir = fresh_folder("driver");
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    const std::string path = (dir / ("mode" + std::to_string(c.mode) + ".png")).string();
    png::PngDriver driver(vga_adapter(), path);
    Device device(driver);
    std::int16_t graph_driver = Detect, graph_mode = 0;
    device.InitGraph(graph_driver, graph_mode, kDriverPath);
    ASSERT_EQ(device.GraphResult(), grOk);
    EXPECT_EQ(graph_driver, kVgaDriver);
    EXPECT_EQ(graph_mode, 2);
    device.SetGraphMode(c.mode);
    draw_border(device);
    DrawGrid(device);
    device.SetColor(13);
    device.Circle(320, 100, 90);
    const Surface drawn = device.surface();
    device.CloseGraph();
    EXPECT_TRUE(driver.written());
    EXPECT_EQ(driver.error(), "");

    const std::optional<Surface> back = testing::read_indexed_png(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, drawn.width);
    EXPECT_EQ(back->height, drawn.height);
    EXPECT_TRUE(back->pixels == drawn.pixels);

    const std::optional<PngHeader> h = header_of(path);
    ASSERT_TRUE(h.has_value());
    ASSERT_TRUE(h->has_phys) << "no pHYs chunk";
    EXPECT_EQ(h->phys_unit, PNG_RESOLUTION_UNKNOWN);
    EXPECT_EQ(static_cast<unsigned long long>(h->phys_x) * c.down, static_cast<unsigned long long>(h->phys_y) * c.across)
        << "pHYs " << h->phys_x << ":" << h->phys_y;
  }
}

// ---------------------------------------------------------------------------
// Failures leave nothing behind.

struct Failure {
  const char* name;
  // Prepares the folder and returns the target to write.
  fs::path (*prepare)(const fs::path& dir);
  bool cancel;
};

const Failure kFailures[] = {
    {"missing folder", [](const fs::path& dir) { return dir / "no such folder" / "out.png"; }, false},
    {"a folder as the target",
     [](const fs::path& dir) {
       fs::create_directory(dir / "target.png");
       std::ofstream(dir / "target.png" / "inside") << "kept";
       return dir / "target.png";
     },
     false},
    {"an interrupted write over an existing file",
     [](const fs::path& dir) {
       std::ofstream(dir / "out.png", std::ios::binary) << "the earlier picture";
       return dir / "out.png";
     },
     true},
};

TEST(PngFailure, AFailedWriteLeavesNoTemporaryFileAndTheTargetUntouched) {
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.name);
    const fs::path dir = fresh_folder("failure");
    const fs::path target = f.prepare(dir);
    const std::vector<std::string> before = entries(dir);
    const bool existed = fs::exists(target);
    const bool was_folder = fs::is_directory(target);
    const std::string old = existed && !was_folder ? contents(target) : "";

    std::atomic<bool> cancel{f.cancel};
    png::PngOptions options;
    options.cancel = &cancel;
    const std::string error = png::write_png_file(target.string(), sample(13, 9), options);
    EXPECT_NE(error, "");
    EXPECT_NE(error.find(target.string()), std::string::npos) << "the message names the file: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;

    EXPECT_EQ(entries(dir), before) << "nothing was added to or removed from the folder";
    EXPECT_TRUE(hidden_entries(dir).empty());
    EXPECT_EQ(fs::exists(target), existed);
    if (was_folder) {
      EXPECT_TRUE(fs::is_directory(target));
      EXPECT_EQ(contents(target / "inside"), "kept");
    } else if (existed) {
      EXPECT_EQ(contents(target), old) << "the existing file is unchanged";
    }
  }
}

TEST(PngFailure, AReadOnlyFileInAReadOnlyFolderIsLeftUntouched) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders and files";
  // A folder of its own under the system's temporary folder, so that a user
  // without a say over the build folder can run this too.
  std::string made = (fs::temp_directory_path() / "zirlep3-png-XXXXXX").string();
  ASSERT_NE(::mkdtemp(made.data()), nullptr) << std::strerror(errno);
  const fs::path dir = made;
  std::ofstream(dir / "out.png", std::ios::binary) << "the earlier picture";
  // A file that may be written would be written in place.
  fs::permissions(dir / "out.png", fs::perms::owner_read);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string error = png::write_png_file((dir / "out.png").string(), sample(13, 9), {});
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
  EXPECT_EQ(contents(dir / "out.png"), "the earlier picture");
  EXPECT_TRUE(hidden_entries(dir).empty());
  fs::remove_all(dir);
}

TEST(PngFailure, AFullDeviceReportsItAndStaysADevice) {
  struct stat st {};
  if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full here";
  const std::vector<std::string> before = hidden_entries("/dev");
  const std::string error = png::write_png_file("/dev/full", sample(13, 9), {});
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
  EXPECT_EQ(hidden_entries("/dev"), before);
}

// ---------------------------------------------------------------------------
// Special files are written in place; regular files are replaced whole.

TEST(PngSpecialFile, APipeIsWrittenInPlace) {
  const fs::path dir = fresh_folder("fifo");
  const fs::path fifo = dir / "picture.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // The reading end is open before the write, so the writer does not wait;
  // the small picture fits in the pipe's buffer, so one thread suffices.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  const Surface s = sample(13, 9);
  const std::string error = png::write_png_file(fifo.string(), s, {});
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(error, "");

  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
  EXPECT_TRUE(hidden_entries(dir).empty());

  const fs::path copy = dir / "copy.png";
  std::ofstream(copy, std::ios::binary) << bytes;
  const std::optional<Surface> back = testing::read_indexed_png(copy.string());
  ASSERT_TRUE(back.has_value()) << bytes.size() << " bytes came through the pipe";
  EXPECT_EQ(back->pixels, s.pixels);
}

TEST(PngSpecialFile, TheNullDeviceIsWrittenInPlace) {
  EXPECT_EQ(png::write_png_file("/dev/null", sample(13, 9), {}), "");
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Where a write lands and with what permissions. An old picture with mode
// `old` is put at `lands` unless `old` is 0; then `prepare` sets up the rest
// of the folder and returns the path to write. The picture must end at
// `lands` with `mode` (0: the mode the umask gives a new file), every name in
// `links` still a link, and the folder holding `lands` holding nothing else new.
struct Placement {
  const char* name;
  mode_t old;
  fs::path (*prepare)(const fs::path& dir);
  const char* lands;
  mode_t mode;
  std::vector<const char*> links;
};

fs::path out_png(const fs::path& dir) { return dir / "out.png"; }

const Placement kPlacements[] = {
    {"a new file", 0, out_png, "out.png", 0, {}},
    {"an existing file keeps 0644", 0644, out_png, "out.png", 0644, {}},
    {"an existing file keeps 0600", 0600, out_png, "out.png", 0600, {}},
    {"an existing file keeps 0604, wider than the umask allows", 0604, out_png, "out.png", 0604, {}},
    {"a link to a picture", 0640,
     [](const fs::path& dir) {
       fs::create_symlink("pictures/real.png", dir / "link.png");
       return dir / "link.png";
     },
     "pictures/real.png", 0640, {"link.png"}},
    {"a link to a picture not made yet", 0,
     [](const fs::path& dir) {
       fs::create_directory(dir / "pictures");
       fs::create_symlink("pictures/new.png", dir / "link.png");
       return dir / "link.png";
     },
     "pictures/new.png", 0, {"link.png"}},
    {"a chain of links, relative to each link's folder and absolute", 0,
     [](const fs::path& dir) {
       fs::create_directories(dir / "a" / "b");
       fs::create_symlink("a/first.png", dir / "link.png");
       fs::create_symlink("b/second.png", dir / "a" / "first.png");
       fs::create_symlink(dir / "a" / "b" / "end.png", dir / "a" / "b" / "second.png");
       return dir / "link.png";
     },
     "a/b/end.png", 0, {"link.png", "a/first.png", "a/b/second.png"}},
};

TEST(PngRegularFile, APictureLandsWhereItsPathLeadsWithTheRightPermissions) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const Surface s = sample(37, 23);
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.name);
    const fs::path dir = fresh_folder("placement");
    const fs::path lands = dir / p.lands;
    if (p.old) {
      fs::create_directories(lands.parent_path());
      std::ofstream(lands, std::ios::binary) << "the earlier picture";
      ASSERT_EQ(::chmod(lands.c_str(), p.old), 0) << std::strerror(errno);
    }
    const fs::path path = p.prepare(dir);
    std::vector<std::string> expected = entries(lands.parent_path());
    if (!fs::exists(lands)) expected.push_back(lands.filename().string());
    std::sort(expected.begin(), expected.end());

    ASSERT_EQ(png::write_png_file(path.string(), s, {}), "");
    const std::optional<Surface> back = testing::read_indexed_png(lands.string());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pixels, s.pixels);
    struct stat st {};
    ASSERT_EQ(::lstat(lands.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, p.mode ? p.mode : 0666 & ~mask);
    for (const char* link : p.links) EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    std::vector<std::string> now = entries(lands.parent_path());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, expected);
  }
}

TEST(PngRegularFile, ALoopOfLinksIsRefused) {
  const fs::path dir = fresh_folder("loop");
  fs::create_symlink("b.png", dir / "a.png");
  fs::create_symlink("a.png", dir / "b.png");
  const std::string error = png::write_png_file((dir / "a.png").string(), sample(13, 9), {});
  EXPECT_NE(error.find(std::strerror(ELOOP)), std::string::npos) << error;
  EXPECT_TRUE(fs::is_symlink(dir / "a.png"));
  EXPECT_TRUE(hidden_entries(dir).empty());
}

}  // namespace
}  // namespace zirlep3
